/*
 * Decides whether a crash becomes a report by reading, changing and rewriting one JSON record in
 * the outbox folder. A lock file beside the record spans all three steps and is released on
 * return.
 */
#include "reporttally.h"

#include "reportpacing.h"

#include <QDir>
#include <QJsonArray>
#include <QLockFile>

namespace {

const QString recordName = QStringLiteral("reporttally.json");
const QString reportsKey = QStringLiteral("reports");
const QString unreportedKey = QStringLiteral("unreported");

} // namespace

ReportTally::ReportTally(const ReportOutbox &outbox)
    : m_outbox(outbox)
{}

std::optional<int> ReportTally::admit(const QDateTime &now) const
{
    // The folder has to exist before a lock file can be created in it.
    QDir().mkpath(m_outbox.folder());
    QLockFile lock(QDir(m_outbox.folder()).filePath(recordName + QStringLiteral(".lock")));
    lock.tryLock(5000); // a tally counted twice costs less than a report lost
    QJsonObject record = m_outbox.readRecord(recordName);
    // Only the last day's reports count; older ones are not kept.
    QList<QDateTime> reports;
    for (const QJsonValue &made : record.value(reportsKey).toArray()) {
        const QDateTime time = QDateTime::fromString(made.toString(), Qt::ISODateWithMs);
        // Times after now are dropped from the record for good, not just skipped.
        if (time.isValid() && time <= now && time.secsTo(now) < 24 * 60 * 60)
            reports << time;
    }
    const int unreported = qMax(0, record.value(unreportedKey).toInt());
    const bool admitted = ReportPacing::admitsReport(reports, now);
    if (admitted)
        reports << now;
    QJsonArray kept;
    for (const QDateTime &time : std::as_const(reports))
        kept.append(time.toUTC().toString(Qt::ISODateWithMs));
    record.insert(reportsKey, kept);
    // Two crashes refused after a report store 1, then 2; the next admitted one returns 2 and
    // stores 0.
    record.insert(unreportedKey, admitted ? 0 : unreported + 1);
    m_outbox.writeRecord(recordName, record);
    if (!admitted)
        return std::nullopt;
    return unreported;
}
