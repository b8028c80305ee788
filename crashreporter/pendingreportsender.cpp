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
        if (step == Step::ServerUnreachable)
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
    const ReportRecord record(reportFolder);
    if (record.isUnconfirmed()) {
        qCInfo(reportLog, "Report %s went out whole once without a reply; removed, not sent "
               "again", qUtf8Printable(QFileInfo(reportFolder).fileName()));
        ReportOutbox::remove(reportFolder);
        return Step::Skipped;
    }
    const auto mark = [&record](bool unconfirmed) { record.setUnconfirmed(unconfirmed); };
    switch (m_delivery.deliver(*report, mark)) {
    case ReportDelivery::Outcome::Delivered:
        ReportOutbox::remove(reportFolder);
        return Step::Delivered;
    case ReportDelivery::Outcome::Unconfirmed:
        qCInfo(mailLog, "Report sent, unconfirmed: no reply to its end; it is not sent again");
        return Step::Skipped;
    case ReportDelivery::Outcome::Unreachable:
        return Step::ServerUnreachable;
    case ReportDelivery::Outcome::Refused:
        break;
    }
    return Step::Skipped;
}
