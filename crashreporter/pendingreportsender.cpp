/*
 * Works through the outbox one report at a time. run() takes the run lock, asks mayMail() whether
 * sending is allowed, then hands the oldest untried report to sendOne(), whose step decides
 * whether the loop goes on. Locks are held as objects, on the run and on each report, and end with
 * their scope. The back-off record links one run to the next: a push-back writes it, a delivery
 * clears it and mayMail() reads it.
 */
#include "pendingreportsender.h"

#include "backoffrecord.h"
#include "crashreport.h"
#include "launcherkey.h"
#include "logcategories.h"
#include "reportpacing.h"
#include "reportrecord.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSet>

#include <memory>

PendingReportSender::PendingReportSender(const ReportOutbox &outbox,
                                         const ReportAccount &account,
                                         const ReportDelivery::Limits &limits, const Draw &draw)
    : m_outbox(outbox), m_delivery(account, limits), m_draw(draw)
{}

quint32 PendingReportSender::systemDraw()
{
    return QRandomGenerator::system()->generate();
}

// Reports kept while the run goes on are taken too; each one is tried once per run.
int PendingReportSender::run() const
{
    if (!QDir().mkpath(m_outbox.folder()))
        return 0;
    // Held until run() returns, so it also covers the writes to the back-off record below.
    const std::unique_ptr<QLockFile> running = ReportOutbox::claim(
        QDir(m_outbox.folder()).filePath(QStringLiteral("sending")));
    if (!running)
        return -1;
    if (!mayMail())
        return 0;
    const BackOffRecord backOff(m_outbox);
    QSet<QString> tried;
    int delivered = 0;
    for (QString next = oldestUntried(tried); !next.isEmpty(); next = oldestUntried(tried)) {
        // Marked before the attempt and whatever comes of it: a report that stays in the outbox
        // would otherwise be found as the oldest again and the loop would not end.
        tried.insert(next);
        const Step step = sendOne(next);
        if (step == Step::PushedBack) {
            const QDateTime until = backOff.recordPushBack(QDateTime::currentDateTimeUtc(),
                                                           m_draw());
            qCInfo(reportLog, "Push-back %d in a row: no run sends before %s",
                   backOff.pushBacks(), qUtf8Printable(until.toString(Qt::ISODate)));
        }
        if (step == Step::EndRun || step == Step::PushedBack)
            break;
        if (step == Step::Delivered) {
            // Cleared at each delivery, so a push-back later in this same run counts as the first
            // in a row.
            backOff.clear();
            ++delivered;
        }
    }
    return delivered;
}

// Nothing goes while the server's push-back lasts, nor from a desk outside the report share.
// The share is a brake: reports kept there stay until their own time ends, so that a share
// raised again delivers them.
bool PendingReportSender::mayMail() const
{
    const QDateTime until = BackOffRecord(m_outbox).until();
    if (ReportPacing::holdsOff(until, QDateTime::currentDateTimeUtc())) {
        qCInfo(reportLog, "The report server pushed back: nothing is sent before %s",
               qUtf8Printable(until.toString(Qt::ISODate)));
        return false;
    }
    LauncherKey key;
    const std::optional<FleetShare> share = key.reportShare();
    // Without a known share the desk mails, and its number is not asked for.
    if (!share || ReportPacing::mailsReports(share, key.deskNumber()))
        return true;
    int removed = 0;
    for (const QString &report : m_outbox.reports()) {
        const std::unique_ptr<QLockFile> claim = ReportOutbox::claim(report);
        // The claim is tested first, so a report held by another process is neither read nor
        // removed. It is released at the end of each round.
        removed += claim && dropsUnsendable(report, CrashReport::read(report)) ? 1 : 0;
    }
    qCInfo(reportLog, "This desk is outside the %.2f %% of the desks that mail crash reports: "
           "none sent, %d kept, %d past their time removed", share->percent(),
           int(m_outbox.reports().size()), removed);
    return false;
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
    // Kept until this method returns, so no other process can claim the report while it is read,
    // sent or removed.
    const std::unique_ptr<QLockFile> claim = ReportOutbox::claim(reportFolder);
    if (!claim)
        return Step::Skipped; // being written, or sent by the dialog
    const std::optional<CrashReport> report = CrashReport::read(reportFolder);
    if (dropsUnsendable(reportFolder, report))
        return Step::Skipped;
    switch (m_delivery.deliverKept(*report, reportFolder)) {
    case ReportDelivery::Outcome::Delivered:
        return Step::Delivered;
    case ReportDelivery::Outcome::Unconfirmed:
        qCInfo(mailLog, "Report sent, unconfirmed: no reply to its end; kept to go again at a "
               "later run");
        return Step::Skipped;
    // The run ends without a note in the back-off record, so the next run may try at once.
    case ReportDelivery::Outcome::Unreachable:
    case ReportDelivery::Outcome::LoginRefused:
        return Step::EndRun;
    case ReportDelivery::Outcome::PushedBack:
        return Step::PushedBack;
    // These concern this report alone, so the run goes on with the next one. A rejected report has
    // already been through the removal in deliverKept().
    case ReportDelivery::Outcome::Deferred:
    case ReportDelivery::Outcome::DeferredAfterData:
    case ReportDelivery::Outcome::Rejected:
        break;
    }
    return Step::Skipped;
}

// A report that cannot be read, or that has had its tries or its days, is removed unsent.
bool PendingReportSender::dropsUnsendable(const QString &reportFolder,
                                          const std::optional<CrashReport> &report)
{
    // The age is checked only for a report that could be read, since the time it was made comes
    // from its details.
    const ReportRecord record(reportFolder);
    if (report && !record.hasExpired(report->created, QDateTime::currentDateTimeUtc()))
        return false;
    if (report) {
        qCInfo(reportLog, "Report %s made %s dropped after %d tries",
               qUtf8Printable(QFileInfo(reportFolder).fileName()),
               qUtf8Printable(report->created.toString(Qt::ISODate)), record.tries());
    }
    return ReportOutbox::remove(reportFolder);
}
