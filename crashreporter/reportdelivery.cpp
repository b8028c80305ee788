#include "reportdelivery.h"

#include "emailaddress.h"
#include "logcategories.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "mimetext.h"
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
                                                const UnconfirmedMark &mark) const
{
    // Once written whole, a message is never written again, even after an attempt that broke.
    bool written = false;
    ReportZip zip(crashFiles(report));
    return retry(
        [this, &report, &zip, &mark, &written] {
            return written ? Outcome::Unconfirmed : attempt(report, zip, mark, written);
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

ReportDelivery::Outcome ReportDelivery::attempt(const CrashReport &report, ReportZip &zip,
                                                const UnconfirmedMark &mark, bool &written) const
{
    qCInfo(mailLog, "Report for %s: %s:%d over %s", qUtf8Printable(report.account),
           qUtf8Printable(m_account.host), m_account.port, connectionName(m_account.connection));
    SmtpClient client(m_account.host, m_account.port, m_account.connection);
    client.setResponseTimeout(m_limits.responseTimeout);
    client.setDataReplyTimeout(m_limits.dataReplyTimeout);
    QObject::connect(&client, &SmtpClient::messageWritten, [&written, &mark] {
        written = true;
        if (mark)
            mark(true);
    });
    return converse(client, report, zip, mark, written);
}

ReportDelivery::Outcome ReportDelivery::converse(SmtpClient &client, const CrashReport &report,
                                                 ReportZip &zip, const UnconfirmedMark &mark,
                                                 const bool &written) const
{
    if (!client.connectToHost())
        return pushedBack(client) ? Outcome::PushedBack : Outcome::Unreachable;
    if (!client.login(m_account.login(), m_account.password, SmtpClient::AuthLogin))
        return refusal(client, Outcome::LoginRefused, false);
    const std::unique_ptr<MimeMessage> message = fittingMessage(client, report, zip);
    if (client.sendMail(*message)) {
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
    if (pushedBack(client))
        return Outcome::PushedBack;
    if (code / 100 != 5)
        return written ? Outcome::DeferredAfterData : Outcome::Deferred;
    if (permanent == Outcome::LoginRefused)
        qCWarning(mailLog, "Login refused for good: SMTP reply %d", code);
    else
        qCWarning(mailLog, "Report refused for good: %s",
                  qUtf8Printable(client.getResponseText()));
    return permanent;
}

// 421 closes the session whatever was asked; a refused connection means nothing listens. Both
// say the server is down or overloaded, and more attempts now would only add to its load.
bool ReportDelivery::pushedBack(const SmtpClient &client)
{
    const bool refused = client.getSocket()
                         && client.getSocket()->error()
                                == QAbstractSocket::ConnectionRefusedError;
    if (client.getResponseCode() != 421 && !refused)
        return false;
    qCWarning(mailLog, "The server pushed back: %s",
              refused ? "connection refused" : qUtf8Printable(client.getResponseText()));
    return true;
}

// The report in the first form that stays within the server's limit: the files as they are,
// the crash files in one ZIP (first when they are always zipped), or the report without its
// dump. When none fits, the last goes, and the server's refusal ends the report's tries.
std::unique_ptr<MimeMessage> ReportDelivery::fittingMessage(const SmtpClient &client,
                                                            const CrashReport &report,
                                                            ReportZip &zip) const
{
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
        if (archive.isEmpty())
            return nullptr;
        attach(*message, archive);
        message->getParts().last()->setContentName(QStringLiteral("tovacrash.zip"));
        for (const QString &path : report.files) {
            if (!isCrashFile(path))
                attach(*message, path);
        }
        break;
    }
    case Form::WithoutDump:
        message->addPart(new MimeText(dumpLeftOut(report, sizeLimit), message.get()));
        for (const QString &path : report.files) {
            if (!isDump(path))
                attach(*message, path);
        }
        break;
    }
    return message;
}
