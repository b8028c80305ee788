/*
 * Builds the report account from deployment.ini, starting from the defaults in the class and
 * replacing what the file gives in usable form. A value that cannot be used, such as a port out of
 * range or an unknown connection name, leaves its default in place, so loading has no failure
 * result.
 */
#include "reportaccount.h"

#include "deploymentfile.h"
#include "logcategories.h"

namespace {

// "tcp" (the default), "ssl" (TLS from the first byte) or "starttls".
SmtpClient::ConnectionType connectionType(const QString &text, SmtpClient::ConnectionType fallback)
{
    // Blanks and case do not matter: " StartTLS " is read as "starttls".
    const QString name = text.trimmed().toLower();
    if (name.isEmpty())
        return fallback;
    if (name == QLatin1String("tcp"))
        return SmtpClient::TcpConnection;
    if (name == QLatin1String("ssl"))
        return SmtpClient::SslConnection;
    if (name == QLatin1String("starttls"))
        return SmtpClient::TlsConnection;
    qCWarning(reportLog, "Unknown reportConnection \"%s\"; using the default",
              qUtf8Printable(name));
    return fallback;
}

} // namespace

ReportAccount ReportAccount::load(const QString &folder)
{
    return fromFile(DeploymentFile::fromPath(folder + QStringLiteral("/deployment.ini")));
}

ReportAccount ReportAccount::fromFile(const DeploymentFile &ini)
{
    ReportAccount account;
    // The fallback is the field's own default, so a missing key leaves the field as it was.
    const auto text = [&ini](const char *key, const QString &fallback) {
        return ini.value(QStringLiteral("crashreporter"), QLatin1String(key), fallback);
    };
    account.host = text("reportServerHost", account.host);
    bool isNumber = false;
    // A missing port gives an empty text, for which isNumber is false. 0 and 65536 are numbers but
    // out of range, so 25 stays for them too.
    const int port = text("reportServerPort", QString()).toInt(&isNumber);
    if (isNumber && port > 0 && port <= 65535)
        account.port = port;
    account.mailbox = text("reportMailbox", account.mailbox);
    // Left empty when missing, which makes login() use the mailbox.
    account.user = text("reportUser", QString());
    account.password = text("reportPassword", QString());
    account.connection = connectionType(text("reportConnection", QString()), account.connection);
    account.compressAttachments = ini.isOn(QStringLiteral("crashreporter"),
                                           QStringLiteral("compressAttachments"));
    return account;
}
