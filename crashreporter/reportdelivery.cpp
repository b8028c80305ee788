#include "reportdelivery.h"

#include "emailaddress.h"
#include "logcategories.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "reportoutbox.h"
#include "reportrecord.h"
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

ReportDelivery::ReportDelivery(const ReportAccount &account, const Limits &limits)
    : m_account(account), m_limits(limits)
{}

ReportDelivery::Outcome ReportDelivery::deliver(const CrashReport &report,
                                                const UnconfirmedMark &mark) const
{
    // Once written whole, a message is never written again, even after an attempt that broke.
    bool written = false;
    return retry(
        [this, &report, &mark, &written] {
            return written ? Outcome::Unconfirmed : attempt(report, mark, written);
        },
        m_limits.retryPause);
}

ReportDelivery::Outcome ReportDelivery::deliverKept(const CrashReport &report,
                                                    const QString &folder) const
{
    const ReportRecord record(folder);
    record.recordTry(QDateTime::currentDateTimeUtc());
    const Outcome outcome = deliver(report, [&record](bool unconfirmed) {
        record.setUnconfirmed(unconfirmed);
    });
    if (outcome == Outcome::Delivered || outcome == Outcome::Rejected)
        ReportOutbox::remove(folder);
    return outcome;
}

ReportDelivery::Outcome ReportDelivery::retry(const std::function<Outcome()> &tryOnce,
                                              int pauseMilliseconds)
{
    Outcome outcome = Outcome::Deferred;
    for (int count = 1; count <= maxAttempts; ++count) {
        try {
            outcome = tryOnce();
            if (outcome != Outcome::Unreachable && outcome != Outcome::Deferred)
                return outcome;
        } catch (const std::exception &) {
            outcome = Outcome::Deferred;
            continue; // a broken attempt is followed by the next at once
        }
        QThread::msleep(static_cast<unsigned long>(pauseMilliseconds));
    }
    return outcome;
}

ReportDelivery::Outcome ReportDelivery::attempt(const CrashReport &report,
                                                const UnconfirmedMark &mark, bool &written) const
{
    qCInfo(mailLog, "Report for %s: %s:%d over %s", qUtf8Printable(report.account),
           qUtf8Printable(m_account.host), m_account.port, connectionName(m_account.connection));
    EmailAddress sender(m_account.mailbox);
    EmailAddress recipient(m_account.mailbox);
    SmtpClient client(m_account.host, m_account.port, m_account.connection);
    client.setResponseTimeout(m_limits.responseTimeout);
    client.setDataReplyTimeout(m_limits.dataReplyTimeout);
    QObject::connect(&client, &SmtpClient::messageWritten, [&written, &mark] {
        written = true;
        if (mark)
            mark(true);
    });
    MimeMessage message(true);
    message.setSender(&sender);
    message.setSubject(subject(report.account));
    message.addRecipient(&recipient, MimeMessage::To);
    compose(message, report);
    return converse(client, message, mark, written);
}

ReportDelivery::Outcome ReportDelivery::converse(SmtpClient &client, MimeMessage &message,
                                                 const UnconfirmedMark &mark,
                                                 const bool &written) const
{
    if (!client.connectToHost())
        return Outcome::Unreachable;
    if (!client.login(m_account.login(), m_account.password, SmtpClient::AuthLogin))
        return refusal(client, Outcome::LoginRefused, false);
    if (client.sendMail(message)) {
        client.quit();
        return Outcome::Delivered;
    }
    if (written && client.getResponseCode() == 0)
        return Outcome::Unconfirmed;
    if (written && mark)
        mark(false);
    return refusal(client, Outcome::Rejected, written);
}

// A 5xx reply means the same at every try. The login's reply text is not logged: it may echo
// what was sent.
ReportDelivery::Outcome ReportDelivery::refusal(const SmtpClient &client, Outcome permanent,
                                                bool written)
{
    const int code = client.getResponseCode();
    if (code / 100 != 5)
        return written ? Outcome::DeferredAfterData : Outcome::Deferred;
    if (permanent == Outcome::LoginRefused)
        qCWarning(mailLog, "Login refused for good: SMTP reply %d", code);
    else
        qCWarning(mailLog, "Report refused for good: %s",
                  qUtf8Printable(client.getResponseText()));
    return permanent;
}

// An unreadable file becomes an empty attachment.
void ReportDelivery::compose(MimeMessage &message, const CrashReport &report) const
{
    for (const QString &path : report.files)
        message.addPart(new MimeAttachment(new QFile(path), &message));
}
