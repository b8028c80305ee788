#include "sendmailthread.h"

#include "logcategories.h"
#include "reportoutbox.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

SendMailThread::SendMailThread(QObject *parent, const QString &account,
                               const QString &description, const ReportAccount &reportAccount)
    : QThread(parent), m_account(account), m_description(description),
      m_reportAccount(reportAccount)
{}

SendMailThread::~SendMailThread() = default;

void SendMailThread::run()
{
    QString folder;
    const std::optional<CrashReport> kept = keep(&folder);
    ReportDelivery delivery(m_reportAccount);
    delivery.setRetryPause(m_retryPause);
    const bool delivered = delivery.deliver(kept ? *kept : reportFromTemporaryFolder())
                           == ReportDelivery::Outcome::Delivered;
    qCInfo(mailLog, "Report %s", delivered ? "delivered"
                                 : kept  ? "not delivered; kept in the outbox"
                                         : "not delivered");
    if (delivered && kept)
        ReportOutbox::remove(folder);
    m_claim.reset();
    emit sendMailResult(delivered);
}

// Writes the report into a new folder of the outbox, making room first; a report that cannot
// be written whole is removed again.
std::optional<CrashReport> SendMailThread::keep(QString *reportFolder)
{
    const QString crashFolder = QDir::tempPath();
    const ReportOutbox outbox;
    if (!outbox.makeRoomFor(CrashReport::sizeToKeep(crashFolder, m_description)))
        return std::nullopt;
    m_claim = outbox.createReport(reportFolder);
    if (!m_claim)
        return std::nullopt;
    std::optional<CrashReport> report;
    if (CrashReport::save(*reportFolder, crashFolder, m_account, m_description))
        report = CrashReport::read(*reportFolder);
    if (!report) {
        ReportOutbox::remove(*reportFolder);
        m_claim.reset();
    }
    return report;
}

// The crash files where the client left them and the description written beside them; a
// description that cannot be written is left out.
CrashReport SendMailThread::reportFromTemporaryFolder() const
{
    const QDir folder(QDir::tempPath());
    CrashReport report;
    report.account = m_account;
    for (const QString &name : CrashReport::crashFileNames())
        report.files << folder.filePath(name);
    QFile description(folder.filePath(CrashReport::descriptionFileName()));
    if (description.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        description.write(CrashReport::descriptionBytes(m_description));
        report.files << description.fileName();
    }
    return report;
}
