/*
 * Takes one crash from admission to a mailed report on the thread's own stack of calls: the pacing
 * rules are asked first, then the report is copied into the outbox, then it is delivered from
 * there, or from the temporary folder when no copy could be made. The copy state, guarded by a
 * mutex, is what the thread shares with a watchdog that wants to end the process. The claim on the
 * outbox folder is taken during the copy and held until delivery has returned.
 */
#include "sendmailthread.h"

#include "launcherkey.h"
#include "logcategories.h"
#include "reportoutbox.h"
#include "reportpacing.h"
#include "reporttally.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QMutexLocker>

namespace {

const char *outcomeText(ReportDelivery::Outcome outcome, bool kept)
{
    switch (outcome) {
    case ReportDelivery::Outcome::Delivered:
        return "delivered";
    case ReportDelivery::Outcome::Unconfirmed:
        return kept ? "sent, unconfirmed: no reply to its end; kept to go again at a later run"
                    : "sent, unconfirmed: no reply to its end";
    case ReportDelivery::Outcome::Rejected:
        return "refused for good; removed";
    case ReportDelivery::Outcome::Unreachable:
    case ReportDelivery::Outcome::Deferred:
    case ReportDelivery::Outcome::DeferredAfterData:
    case ReportDelivery::Outcome::LoginRefused:
    case ReportDelivery::Outcome::PushedBack:
        break;
    }
    return kept ? "not delivered; kept in the outbox" : "not delivered";
}

} // namespace

SendMailThread::SendMailThread(QObject *parent, const QString &account,
                               const QString &description, const ReportAccount &reportAccount)
    : QThread(parent), m_account(account), m_description(description),
      m_reportAccount(reportAccount)
{}

// Defined here, where QLockFile is a complete type, as the unique_ptr member needs to delete it.
SendMailThread::~SendMailThread() = default;

// Settles the race with beginCopy() under one mutex: either the copy has begun and the caller has
// to wait, or the state turns to Barred and a later beginCopy() fails. A finished copy stays Done
// and holds nothing up.
bool SendMailThread::holdEndForCopy()
{
    const QMutexLocker locker(&m_copyMutex);
    if (m_copyState == CopyState::Copying) {
        m_endHeld = true;
        return true;
    }
    if (m_copyState == CopyState::NotStarted)
        m_copyState = CopyState::Barred;
    return false;
}

void SendMailThread::run()
{
    const std::optional<int> unreported = admit();
    if (!unreported) {
        emit sendMailResult(true); // the user is thanked all the same
        return;
    }
    QString folder;
    const std::optional<CrashReport> kept = keep(&folder, *unreported);
    // The limits are read here without a lock, so setLimits() has to be called before the thread
    // starts.
    const ReportDelivery delivery(m_reportAccount, m_limits);
    const ReportDelivery::Outcome outcome =
        kept ? delivery.deliverKept(*kept, folder)
             : delivery.deliver(reportFromTemporaryFolder(*unreported));
    qCInfo(mailLog, "Report %s", outcomeText(outcome, kept.has_value()));
    // Released only after the delivery has updated or removed the folder, and before the result is
    // announced, so that a receiver of the signal finds the report free.
    m_claim.reset();
    // The whole message reached the server, which most likely took it.
    emit sendMailResult(outcome == ReportDelivery::Outcome::Delivered
                        || outcome == ReportDelivery::Outcome::Unconfirmed);
}

// A desk outside the fleet's report share mails nothing and keeps nothing; a crash beyond the
// desk's bound is only counted, for the next report to say. The number of crashes counted so.
std::optional<int> SendMailThread::admit() const
{
    LauncherKey key;
    const std::optional<FleetShare> share = key.reportShare();
    // Testing share first also makes share->percent() below valid. Returning here leaves the tally
    // untouched: a crash on a desk outside the share is not even counted.
    if (share && !ReportPacing::mailsReports(share, key.deskNumber())) {
        qCInfo(reportLog, "This desk is outside the %.2f %% of the desks that mail crash "
               "reports: the report is neither mailed nor kept", share->percent());
        return std::nullopt;
    }
    const std::optional<int> unreported =
        ReportTally(ReportOutbox()).admit(QDateTime::currentDateTimeUtc());
    if (!unreported)
        qCInfo(reportLog, "This desk has made its reports of the hour (%d) or of the day "
               "(%d): the crash is counted for the next report, neither mailed nor kept",
               ReportPacing::reportsPerHour, ReportPacing::reportsPerDay);
    return unreported;
}

std::optional<CrashReport> SendMailThread::keep(QString *reportFolder, int unreported)
{
    if (!beginCopy())
        return std::nullopt;
    std::optional<CrashReport> report = copyIntoOutbox(reportFolder, unreported);
    // Runs after a failed copy too; otherwise a watchdog told to wait would never get
    // copyFinished.
    endCopy();
    return report;
}

// Writes the report into a new folder of the outbox, making room first; a report that cannot
// be written whole is removed again.
std::optional<CrashReport> SendMailThread::copyIntoOutbox(QString *reportFolder,
                                                          int unreported)
{
    const QString crashFolder = QDir::tempPath();
    const ReportOutbox outbox;
    if (!outbox.makeRoomFor(CrashReport::sizeToKeep(crashFolder, m_description)))
        return std::nullopt;
    m_claim = outbox.createReport(reportFolder);
    if (!m_claim)
        return std::nullopt;
    std::optional<CrashReport> report;
    if (CrashReport::save(*reportFolder, crashFolder, m_account, m_description, unreported))
        report = CrashReport::read(*reportFolder);
    // Covers a failed save as well as a copy that cannot be read back. The folder goes before the
    // claim does, so that no other sender can pick up a partial report in between.
    if (!report) {
        ReportOutbox::remove(*reportFolder);
        m_claim.reset();
    }
    return report;
}

bool SendMailThread::beginCopy()
{
    const QMutexLocker locker(&m_copyMutex);
    // A barred copy makes keep() return nothing, and run() then mails from the temporary folder.
    if (m_copyState == CopyState::Barred)
        return false;
    m_copyState = CopyState::Copying;
    return true;
}

void SendMailThread::endCopy()
{
    const QMutexLocker locker(&m_copyMutex);
    m_copyState = CopyState::Done;
    // State and flag change under the same mutex, so a watchdog that was told to wait gets the
    // signal, and one that asks later is told not to. A directly connected slot runs with the
    // mutex held and must not call holdEndForCopy().
    if (m_endHeld)
        emit copyFinished();
}

// The crash files where the client left them and the description written beside them; a
// description that cannot be written is left out.
CrashReport SendMailThread::reportFromTemporaryFolder(int unreported) const
{
    const QDir folder(QDir::tempPath());
    CrashReport report;
    report.account = m_account;
    report.unreportedCrashes = unreported;
    // Paths are listed without checking that the files exist.
    for (const QString &name : CrashReport::crashFileNames())
        report.files << folder.filePath(name);
    QFile description(folder.filePath(CrashReport::descriptionFileName()));
    if (description.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        description.write(CrashReport::descriptionBytes(m_description));
        report.files << description.fileName();
    }
    return report;
}
