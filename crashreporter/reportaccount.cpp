#include "reportaccount.h"

#include <QLoggingCategory>
#include <QSettings>

namespace {

Q_LOGGING_CATEGORY(reportAccountLog, "tova.crashreporter.account")

// "tcp" (the default), "ssl" (TLS from the first byte) or "starttls".
SmtpClient::ConnectionType connectionType(const QString &text, SmtpClient::ConnectionType fallback)
{
    const QString name = text.trimmed().toLower();
    if (name.isEmpty())
        return fallback;
    if (name == QLatin1String("tcp"))
        return SmtpClient::TcpConnection;
    if (name == QLatin1String("ssl"))
        return SmtpClient::SslConnection;
    if (name == QLatin1String("starttls"))
        return SmtpClient::TlsConnection;
    qCWarning(reportAccountLog, "Unknown reportConnection \"%s\"; using the default",
              qUtf8Printable(name));
    return fallback;
}

// QSettings reads an unquoted value with commas as a list; a password may well hold one.
QString text(const QSettings &ini, const QString &key, const QString &fallback)
{
    const QVariant value = ini.value(key);
    return value.isValid() ? value.toStringList().join(QLatin1Char(',')) : fallback;
}

} // namespace

ReportAccount ReportAccount::load(const QString &folder)
{
    ReportAccount account;
    QSettings ini(folder + QStringLiteral("/deployment.ini"), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("crashreporter"));
    account.host = text(ini, QStringLiteral("reportServerHost"), account.host);
    bool isNumber = false;
    const int port = ini.value(QStringLiteral("reportServerPort")).toInt(&isNumber);
    if (isNumber && port > 0 && port <= 65535)
        account.port = port;
    account.mailbox = text(ini, QStringLiteral("reportMailbox"), account.mailbox);
    account.password = text(ini, QStringLiteral("reportPassword"), QString());
    account.connection = connectionType(text(ini, QStringLiteral("reportConnection"), QString()),
                                        account.connection);
    return account;
}
