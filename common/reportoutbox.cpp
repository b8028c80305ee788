/*
 * Keeps crash reports as folders on disk and holds no state but the outbox path, so each call
 * reads the disk afresh. Creating, claiming and trimming reports all go through the same lock file
 * per report, taken without waiting. makeRoomFor() only frees space and reserves none;
 * createReport() does not check the bounds itself.
 */
#include "reportoutbox.h"

#include "localstorefolders.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

QString lockPath(const QString &reportFolder)
{
    return reportFolder + QStringLiteral(".lock");
}

// Held for as long as the process lives: a long upload must not make the lock look stale.
std::unique_ptr<QLockFile> tryLock(const QString &reportFolder)
{
    auto lock = std::make_unique<QLockFile>(lockPath(reportFolder));
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return nullptr;
    return lock;
}

// UTC time to the millisecond, then a random part for reports made in the same millisecond.
QString newReportName()
{
    // Fixed-width fields make the order of names the order of time, as in
    // 20260102-030405-006-0000abcd, and UTC keeps it so when the clocks change.
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))
           + QStringLiteral("-%1").arg(QRandomGenerator::global()->generate(), 8, 16,
                                       QLatin1Char('0'));
}

} // namespace

QString ReportOutbox::defaultFolder()
{
    return LocalStoreFolders::ofUser().outbox();
}

ReportOutbox::ReportOutbox(const QString &folder)
    : m_folder(folder)
{}

QStringList ReportOutbox::reports() const
{
    const QDir outbox(m_folder);
    QStringList paths;
    for (const QString &name : outbox.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        paths << outbox.filePath(name);
    return paths;
}

bool ReportOutbox::holdsReport() const
{
    return !QDir(m_folder).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot);
}

std::unique_ptr<QLockFile> ReportOutbox::createReport(QString *reportFolder) const
{
    if (!QDir().mkpath(m_folder))
        return nullptr;
    for (int tries = 0; tries < 3; ++tries) {
        const QString folder = QDir(m_folder).filePath(newReportName());
        // Locked before the folder exists, so another process that lists the outbox cannot claim
        // the report in between. If mkdir fails, the lock is released at the end of this round and
        // a new name is drawn.
        std::unique_ptr<QLockFile> lock = tryLock(folder);
        if (lock && QDir().mkdir(folder)) {
            *reportFolder = folder;
            return lock;
        }
    }
    return nullptr;
}

std::unique_ptr<QLockFile> ReportOutbox::claim(const QString &reportFolder)
{
    return tryLock(reportFolder);
}

bool ReportOutbox::remove(const QString &reportFolder)
{
    // The lock file lies beside the folder, so it is not deleted here and the caller's lock holds
    // until it is released.
    return QDir(reportFolder).removeRecursively();
}

bool ReportOutbox::makeRoomFor(qint64 bytes) const
{
    // Checked first, so that no report is deleted for one that could never fit.
    if (bytes > maxBytes)
        return false;
    QStringList kept = reports();
    qint64 total = 0;
    for (const QString &report : std::as_const(kept))
        total += sizeOf(report);
    for (const QString &oldest : reports()) {
        // The strict comparison leaves a place for the new report: with 10 waiting, at least one
        // must go, and for a new one of 40 MiB the rest may hold 472 MiB at most.
        if (kept.size() < maxReports && total + bytes <= maxBytes)
            break;
        const std::unique_ptr<QLockFile> lock = claim(oldest);
        if (!lock)
            continue; // being written or sent right now
        const qint64 size = sizeOf(oldest);
        if (remove(oldest)) {
            kept.removeOne(oldest);
            total -= size;
        }
    }
    return true;
}

qint64 ReportOutbox::sizeOf(const QString &reportFolder)
{
    qint64 size = 0;
    // Counts only the files directly in the folder, hidden ones included; a missing folder gives
    // 0.
    for (const QFileInfo &file : QDir(reportFolder).entryInfoList(QDir::Files | QDir::Hidden))
        size += file.size();
    return size;
}

QJsonObject ReportOutbox::readRecord(const QString &name) const
{
    QFile file(QDir(m_folder).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void ReportOutbox::writeRecord(const QString &name, const QJsonObject &record) const
{
    QDir().mkpath(m_folder);
    QSaveFile file(QDir(m_folder).filePath(name));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        // Only commit() replaces the old record; after a failed write it leaves that one as it
        // was.
        file.commit();
    }
}
