#include "reportdelivery.h"

#include "emailaddress.h"
#include "logcategories.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "smtpclient.h"

#include <QFile>
#include <QThread>

#include <exception>

namespace {

const char *connectionName(SmtpClient::ConnectionType type)
{
    switch (type) {
    case SmtpClient::TcpConnection:
        return "tcp";
    case SmtpClient::SslConnection:
        return "ssl";
    case SmtpClient::TlsConnection:
        return "starttls";
    }
    return "unknown";
}

QString subject(const QString &account)
{
    return QStringLiteral("tova crash report(from %1)").arg(account);
}

} // namespace

ReportDelivery::ReportDelivery(const ReportAccount &account)
    : m_account(account)
{}

ReportDelivery::Outcome ReportDelivery::deliver(const CrashReport &report) const
{
    return retry([this, &report] { return attempt(report); }, m_retryPause);
}

ReportDelivery::Outcome ReportDelivery::retry(const std::function<Outcome()> &tryOnce,
                                              int pauseMilliseconds)
{
    Outcome outcome = Outcome::Refused;
    for (int count = 1; count <= maxAttempts; ++count) {
        try {
            outcome = tryOnce();
            if (outcome == Outcome::Delivered)
                return outcome;
        } catch (const std::exception &) {
            outcome = Outcome::Refused;
            continue; // a broken attempt is followed by the next at once
        }
        QThread::msleep(static_cast<unsigned long>(pauseMilliseconds));
    }
    return outcome;
}

ReportDelivery::Outcome ReportDelivery::attempt(const CrashReport &report) const
{
    qCInfo(mailLog, "Report for %s: %s:%d over %s", qUtf8Printable(report.account),
           qUtf8Printable(m_account.host), m_account.port, connectionName(m_account.connection));
    EmailAddress sender(m_account.mailbox);
    EmailAddress recipient(m_account.mailbox);
    SmtpClient client(m_account.host, m_account.port, m_account.connection);
    if (m_dataReplyTimeout > 0)
        client.setDataReplyTimeout(m_dataReplyTimeout);
    MimeMessage message(true);
    message.setSender(&sender);
    message.setSubject(subject(report.account));
    message.addRecipient(&recipient, MimeMessage::To);
    compose(message, report);

    if (!client.connectToHost())
        return Outcome::Unreachable;
    if (!client.login(m_account.mailbox, m_account.password, SmtpClient::AuthLogin)
        || !client.sendMail(message))
        return Outcome::Refused;
    client.quit();
    return Outcome::Delivered;
}

// An unreadable file becomes an empty attachment.
void ReportDelivery::compose(MimeMessage &message, const CrashReport &report) const
{
    for (const QString &path : report.files)
        message.addPart(new MimeAttachment(new QFile(path), &message));
}
