/*
 * Mails one crash report over SMTP and sorts the result into an outcome the caller can act on.
 * deliver() fixes the Message-ID and lets retry() call attempt(), which opens a new session each
 * time; converse() connects, logs in, composes and sends. The attempts share the ZIP and two
 * flags: whether the report was offered and whether the message was written whole. deliverKept()
 * wraps this for a report in the outbox, keeping its record of tries and removing it once it is
 * delivered or refused for good.
 */
#include "reportdelivery.h"

#include "emailaddress.h"
#include "logcategories.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "mimetext.h"
#include "relayreply.h"
#include "reportoutbox.h"
#include "reportpacing.h"
#include "reportrecord.h"
#include "reportzip.h"
#include "smtpclient.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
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

bool isDump(const QString &path)
{
    // Relies on the dump being the first of the crash file names.
    return QFileInfo(path).fileName() == CrashReport::crashFileNames().first();
}

bool isCrashFile(const QString &path)
{
    return CrashReport::crashFileNames().contains(QFileInfo(path).fileName());
}

QStringList crashFiles(const CrashReport &report)
{
    QStringList files;
    for (const QString &path : report.files) {
        if (isCrashFile(path))
            files << path;
    }
    return files;
}

QString dumpLeftOut(const CrashReport &report, qint64 sizeLimit)
{
    // Stays 0 when the report lists no dump.
    qint64 dumpSize = 0;
    for (const QString &path : report.files) {
        if (isDump(path))
            dumpSize = QFileInfo(path).size();
    }
    return QStringLiteral("The crash dump (%1, %2 bytes) was left out: the mail server takes "
                          "messages of at most %3 bytes.\n")
        .arg(CrashReport::crashFileNames().first())
        .arg(dumpSize)
        .arg(sizeLimit);
}

QString unreported(int crashes)
{
    return QStringLiteral("Crashes on this desk not reported since its last report: %1 (a desk "
                          "mails at most %2 report an hour and %3 a day).\n")
        .arg(crashes)
        .arg(ReportPacing::reportsPerHour)
        .arg(ReportPacing::reportsPerDay);
}

void attach(MimeMessage &message, const QString &path)
{
    message.addPart(new MimeAttachment(new QFile(path), &message));
}

} // namespace

ReportDelivery::ReportDelivery(const ReportAccount &account, const Limits &limits)
    : m_account(account), m_limits(limits)
{}

ReportDelivery::Outcome ReportDelivery::deliver(const CrashReport &report,
                                                const Offered &offered) const
{
    CrashReport sent = report;
    // Chosen before the first attempt, so every copy sent by this call carries the same
    // Message-ID.
    if (sent.messageIdLocalPart.isEmpty())
        sent.messageIdLocalPart = MimeMessage::newMessageIdLocalPart();
    // Once written whole, a message is never written again, even after an attempt that broke.
    bool written = false;
    bool offeredOnce = false;
    // However many attempts follow, the caller hears of the offer once, so one delivery counts as
    // one try. The caller may also pass an empty function.
    const Offered offeredFirst = [&offered, &offeredOnce] {
        if (!offeredOnce && offered)
            offered();
        offeredOnce = true;
    };
    ReportZip zip(crashFiles(sent));
    return retry(
        [this, &sent, &zip, &offeredFirst, &written] {
            // When an attempt throws after the message was written, retry() starts another round;
            // it ends here as unconfirmed instead of mailing a second copy.
            return written ? Outcome::Unconfirmed : attempt(sent, zip, offeredFirst, written);
        },
        m_limits.retryPause);
}

ReportDelivery::Outcome ReportDelivery::deliverKept(const CrashReport &report,
                                                    const QString &folder) const
{
    const ReportRecord record(folder);
    CrashReport kept = report;
    kept.messageIdLocalPart = record.messageIdLocalPart();
    // The try is recorded when the report is offered, just before it is sent, so a process that
    // ends in the middle of sending has still counted it. A failed connection or a refused login
    // does not count.
    const Outcome outcome = deliver(kept, [&record] {
        record.recordTry(QDateTime::currentDateTimeUtc());
    });
    // With any other outcome the folder stays. An unconfirmed report thus goes again later, under
    // the Message-ID from its record.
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
            // Only an unreachable server or a deferral before the whole message was written is
            // worth another attempt. A push-back, a refusal, a refused login or a reply after the
            // data returns at once.
            if (outcome != Outcome::Unreachable && outcome != Outcome::Deferred)
                return outcome;
        } catch (const std::exception &) {
            outcome = Outcome::Deferred;
            continue; // a broken attempt is followed by the next at once
        }
        // Blocks the calling thread for the pause.
        QThread::msleep(static_cast<unsigned long>(pauseMilliseconds));
    }
    return outcome;
}

ReportDelivery::Outcome ReportDelivery::attempt(const CrashReport &report, ReportZip &zip,
                                                const Offered &offered, bool &written) const
{
    qCInfo(mailLog, "Report for %s: %s:%d over %s", qUtf8Printable(report.account),
           qUtf8Printable(m_account.host), m_account.port, connectionName(m_account.connection));
    SmtpClient client(m_account.host, m_account.port, m_account.connection);
    client.setResponseTimeout(m_limits.responseTimeout);
    client.setDataReplyTimeout(m_limits.dataReplyTimeout);
    // The flag belongs to deliver() and outlives the client, so it still holds when sending throws
    // and the client is gone.
    QObject::connect(&client, &SmtpClient::messageWritten, [&written] { written = true; });
    const Outcome outcome = converse(client, report, zip, offered, written);
    // The outcome is settled before the session is ended, because it is read from the server's
    // last reply.
    client.quit();
    return outcome;
}

ReportDelivery::Outcome ReportDelivery::converse(SmtpClient &client, const CrashReport &report,
                                                 ReportZip &zip, const Offered &offered,
                                                 const bool &written) const
{
    // The order matters: the login needs the connection, and the message is composed after both
    // because its form depends on the size limit the client reports.
    if (!client.connectToHost())
        return sessionRefused(client);
    if (!client.login(m_account.login(), m_account.password, SmtpClient::AuthLogin))
        return loginRefused(client);
    // Not null, since the last form tried always yields a message.
    const std::unique_ptr<MimeMessage> message = fittingMessage(client, report, zip);
    message->setMessageIdLocalPart(report.messageIdLocalPart);
    offered();
    if (client.sendMail(*message))
        return Outcome::Delivered;
    // The flag changes during sendMail(), through the reference. Written whole but without a reply
    // (code 0) means the server may or may not have taken the report.
    if (written && client.getResponseCode() == 0)
        return Outcome::Unconfirmed;
    return refusal(client, written);
}

// A server that refuses the connection, or greets with a refusal that says it takes nothing
// now, is left alone; one that cannot be reached may be tried again at once.
ReportDelivery::Outcome ReportDelivery::sessionRefused(const SmtpClient &client)
{
    const int code = client.getResponseCode();
    // Code 0 means no reply came. A greeting of "554 No service" has no enhanced code, so its
    // class 5 makes it a push-back; a greeting of 500 counts as keep and ends as unreachable,
    // which is tried again.
    if (connectionRefused(client)
        || (code != 0
            && RelayReply::verdict(code, client.getResponseText())
                   == RelayReply::Verdict::KeepAndBackOff)) {
        qCWarning(mailLog, "The server pushed back: %s",
                  code == 0 ? "connection refused" : qUtf8Printable(client.getResponseText()));
        return Outcome::PushedBack;
    }
    return Outcome::Unreachable;
}

// The login's reply text is not logged: it may echo what was sent. Whatever the reply, no
// report was offered, so none is dropped.
ReportDelivery::Outcome ReportDelivery::loginRefused(const SmtpClient &client)
{
    const int code = client.getResponseCode();
    // The connection was lost without a reply, so retry() may try again.
    if (code == 0)
        return Outcome::Deferred;
    // "535 5.7.8" has the subject security and is a push-back, as is a bare 535. "504 5.5.4" is a
    // matter of protocol and ends as a refused login, which stops the run without a back-off.
    if (RelayReply::verdict(code, client.getResponseText())
        == RelayReply::Verdict::KeepAndBackOff) {
        qCWarning(mailLog, "Login refused: SMTP reply %d; the server is left alone for a while",
                  code);
        return Outcome::PushedBack;
    }
    qCWarning(mailLog, "Login refused: SMTP reply %d", code);
    return Outcome::LoginRefused;
}

// A lost connection keeps the report; a reply decides by its enhanced code (RelayReply).
ReportDelivery::Outcome ReportDelivery::refusal(const SmtpClient &client, bool written)
{
    // The difference matters to retry(): a plain deferral is tried again in this call, one after
    // the data is not, so a message written whole is not repeated at once.
    const Outcome keep = written ? Outcome::DeferredAfterData : Outcome::Deferred;
    const int code = client.getResponseCode();
    if (code == 0)
        return keep;
    const QString reply = client.getResponseText();
    // "552 5.3.4" means larger than the system takes and drops the report; "452 4.2.2" means a
    // full mailbox and is a push-back; "451 4.5.0" keeps the report and lets others go.
    switch (RelayReply::verdict(code, reply)) {
    case RelayReply::Verdict::Drop:
        qCWarning(mailLog, "Report refused for good: %s", qUtf8Printable(reply));
        return Outcome::Rejected;
    case RelayReply::Verdict::KeepAndBackOff:
        qCWarning(mailLog, "The server pushed back: %s", qUtf8Printable(reply));
        return Outcome::PushedBack;
    case RelayReply::Verdict::Keep:
        break;
    }
    qCInfo(mailLog, "Report kept for a later run: %s", qUtf8Printable(reply));
    return keep;
}

// Nothing listens: the server is down, and more attempts now would only add to its load.
bool ReportDelivery::connectionRefused(const SmtpClient &client)
{
    return client.getSocket()
           && client.getSocket()->error() == QAbstractSocket::ConnectionRefusedError;
}

// The report in the first form that stays within the server's limit: the files as they are,
// the crash files in one ZIP (first when they are always zipped), or the report without its
// dump. When none fits, the last goes, and the server's refusal ends the report's tries.
std::unique_ptr<MimeMessage> ReportDelivery::fittingMessage(const SmtpClient &client,
                                                            const CrashReport &report,
                                                            ReportZip &zip) const
{
    // The form without the dump must stay last in both orders, because the loop below stops at it
    // without checking the size.
    const QList<Form> forms = m_account.compressAttachments
                                  ? QList<Form>{Form::Zipped, Form::AsTheyAre, Form::WithoutDump}
                                  : QList<Form>{Form::AsTheyAre, Form::Zipped, Form::WithoutDump};
    std::unique_ptr<MimeMessage> message;
    for (const Form form : forms) {
        message = compose(report, form, zip, client.getMaxMessageSize());
        if (form == Form::WithoutDump) {
            qCWarning(mailLog, "The report goes without its dump: the server takes at most "
                      "%lld bytes", client.getMaxMessageSize());
            break;
        }
        // No message means that the ZIP could not be had, and the next form is tried.
        if (message && client.withinMaxMessageSize(*message))
            break;
    }
    return message;
}

// An unreadable file becomes an empty attachment.
std::unique_ptr<MimeMessage> ReportDelivery::compose(const CrashReport &report, Form form,
                                                     ReportZip &zip, qint64 sizeLimit) const
{
    auto message = std::make_unique<MimeMessage>(true);
    // The report mailbox is both sender and recipient; the login may be a different account.
    auto *mailbox = new EmailAddress(m_account.mailbox, QString(), message.get());
    message->setSender(mailbox);
    message->addRecipient(mailbox, MimeMessage::To);
    message->setSubject(subject(report.account));
    if (report.unreportedCrashes > 0)
        message->addPart(new MimeText(unreported(report.unreportedCrashes), message.get()));
    switch (form) {
    case Form::AsTheyAre:
        for (const QString &path : report.files)
            attach(*message, path);
        break;
    case Form::Zipped: {
        const QString archive = zip.path();
        // Without an archive there is no zipped form, and fittingMessage() moves on.
        if (archive.isEmpty())
            return nullptr;
        attach(*message, archive);
        // Must directly follow the attach above, since it names the last part. The name is fixed,
        // whatever the archive is called on disk.
        message->getParts().last()->setContentName(QStringLiteral("tovacrash.zip"));
        for (const QString &path : report.files) {
            // The description is not a crash file, so it goes beside the ZIP and can be read
            // without unpacking.
            if (!isCrashFile(path))
                attach(*message, path);
        }
        break;
    }
    case Form::WithoutDump:
        // The note takes the place of the dump, so the reader learns its size and the limit it
        // met.
        message->addPart(new MimeText(dumpLeftOut(report, sizeLimit), message.get()));
        for (const QString &path : report.files) {
            if (!isDump(path))
                attach(*message, path);
        }
        break;
    }
    return message;
}
