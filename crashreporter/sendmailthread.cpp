#include "sendmailthread.h"

#include "emailaddress.h"
#include "logcategories.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "smtpclient.h"

#include <QDir>
#include <QFile>

#include <exception>

namespace {

// Left by the crashed client in the temporary folder, attached in this order.
const char *const crashFileNames[] = {"tovacrash.dmp", "tovacrash.feature", "tovacrash.log"};
const char descriptionFileName[] = "tovacrash.desc";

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

SendMailThread::SendMailThread(QObject *parent, const QString &account,
                               const QString &description, const ReportAccount &reportAccount)
    : QThread(parent), m_account(account), m_description(description),
      m_reportAccount(reportAccount)
{}

void SendMailThread::run()
{
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        qCInfo(mailLog, "Report for %s, attempt %d: %s:%d over %s", qUtf8Printable(m_account),
               attempt, qUtf8Printable(m_reportAccount.host), m_reportAccount.port,
               connectionName(m_reportAccount.connection));
        try {
            if (attemptDelivery())
                return;
        } catch (const std::exception &) {
            qCWarning(mailLog, "Attempt %d broke off", attempt);
            continue; // a broken attempt is followed by the next at once
        }
        qCWarning(mailLog, "Attempt %d failed", attempt);
        msleep(static_cast<unsigned long>(m_retryPause));
    }
    qCWarning(mailLog, "Report not delivered after %d attempts", maxAttempts);
    emit sendMailResult(false);
}

bool SendMailThread::attemptDelivery()
{
    EmailAddress sender(m_reportAccount.mailbox);
    EmailAddress recipient(m_reportAccount.mailbox);
    SmtpClient client(m_reportAccount.host, m_reportAccount.port, m_reportAccount.connection);
    MimeMessage message(true);
    message.setSender(&sender);
    message.setSubject(subject(m_account));
    message.addRecipient(&recipient, MimeMessage::To);
    addAttachments(message);

    if (!client.connectToHost()
        || !client.login(m_reportAccount.mailbox, m_reportAccount.password,
                         SmtpClient::AuthLogin)
        || !client.sendMail(message))
        return false;
    qCInfo(mailLog, "Report delivered");
    emit sendMailResult(true);
    client.quit();
    return true;
}

// A missing crash file becomes an empty attachment; the description is attached only when its
// file could be created.
void SendMailThread::addAttachments(MimeMessage &message) const
{
    const QString folder = QDir::tempPath() + QLatin1Char('/');
    for (const char *name : crashFileNames)
        message.addPart(new MimeAttachment(new QFile(folder + QLatin1String(name)), &message));
    const QString descriptionPath = folder + QLatin1String(descriptionFileName);
    if (writeDescription(descriptionPath))
        message.addPart(new MimeAttachment(new QFile(descriptionPath), &message));
}

// In the system's 8-bit code page, line ends as typed.
bool SendMailThread::writeDescription(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(m_description.toLocal8Bit());
    return true;
}
