#include "pendingreportsender.h"

#include "crashreport.h"
#include "logcategories.h"
#include "reportrecord.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>

#include <memory>

PendingReportSender::PendingReportSender(const ReportOutbox &outbox,
                                         const ReportAccount &account,
                                         const ReportDelivery::Limits &limits)
    : m_outbox(outbox), m_delivery(account, limits)
{}

// Reports kept while the run goes on are taken too; each one is tried once per run.
int PendingReportSender::run() const
{
    if (!QDir().mkpath(m_outbox.folder()))
        return 0;
    const std::unique_ptr<QLockFile> running = ReportOutbox::claim(
        QDir(m_outbox.folder()).filePath(QStringLiteral("sending")));
    if (!running)
        return -1;
    QSet<QString> tried;
    int delivered = 0;
    for (QString next = oldestUntried(tried); !next.isEmpty(); next = oldestUntried(tried)) {
        tried.insert(next);
        const Step step = sendOne(next);
        if (step == Step::EndRun)
            break;
        delivered += step == Step::Delivered ? 1 : 0;
    }
    return delivered;
}

QString PendingReportSender::oldestUntried(const QSet<QString> &tried) const
{
    for (const QString &report : m_outbox.reports()) {
        if (!tried.contains(report))
            return report;
    }
    return QString();
}

PendingReportSender::Step PendingReportSender::sendOne(const QString &reportFolder) const
{
    const std::unique_ptr<QLockFile> claim = ReportOutbox::claim(reportFolder);
    if (!claim)
        return Step::Skipped; // being written, or sent by the dialog
    const std::optional<CrashReport> report = CrashReport::read(reportFolder);
    if (!report) {
        ReportOutbox::remove(reportFolder);
        return Step::Skipped;
    }
    if (dropsUnsendable(reportFolder))
        return Step::Skipped;
    switch (m_delivery.deliverKept(*report, reportFolder)) {
    case ReportDelivery::Outcome::Delivered:
        return Step::Delivered;
    case ReportDelivery::Outcome::Unconfirmed:
        qCInfo(mailLog, "Report sent, unconfirmed: no reply to its end; it is not sent again");
        return Step::Skipped;
    case ReportDelivery::Outcome::Unreachable:
    case ReportDelivery::Outcome::LoginRefused:
        return Step::EndRun;
    case ReportDelivery::Outcome::Deferred:
    case ReportDelivery::Outcome::DeferredAfterData:
    case ReportDelivery::Outcome::Rejected:
        break;
    }
    return Step::Skipped;
}

// A report that went out whole once is not sent again, and one that has had its tries is not
// tried again.
bool PendingReportSender::dropsUnsendable(const QString &reportFolder)
{
    const ReportRecord record(reportFolder);
    const QString name = QFileInfo(reportFolder).fileName();
    if (record.isUnconfirmed()) {
        qCInfo(reportLog, "Report %s went out whole once without a reply; removed, not sent "
               "again", qUtf8Printable(name));
    } else if (record.hasExpired(QDateTime::currentDateTimeUtc())) {
        qCInfo(reportLog, "Report %s dropped after %d tries since %s", qUtf8Printable(name),
               record.tries(), qUtf8Printable(record.firstTry().toString(Qt::ISODate)));
    } else {
        return false;
    }
    ReportOutbox::remove(reportFolder);
    return true;
}
