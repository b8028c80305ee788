/*
 * Keeps a report's delivery state in two small files in its folder and caches nothing: each
 * question reads the disk again, so what an earlier process wrote is seen. A file that is missing
 * or does not parse reads as an empty object, which means no tries and an invalid first time.
 * Counting a try is a read followed by a write without a lock, so callers must not overlap on one
 * folder.
 */
#include "reportrecord.h"

#include "mimemessage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const char triesFileName[] = "tries.json";
const char messageIdFileName[] = "message-id";

QJsonObject readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

ReportRecord::ReportRecord(const QString &reportFolder)
    : m_folder(reportFolder)
{}

// Written whole or not at all, so that a process ended meanwhile cannot lose the count.
void ReportRecord::recordTry(const QDateTime &now) const
{
    // A later try carries the stored time over; now is taken only when none can be read.
    const QDateTime first = firstTry().isValid() ? firstTry() : now;
    const QJsonObject record{{QStringLiteral("tries"), tries() + 1},
                             {QStringLiteral("firstTry"),
                              first.toUTC().toString(Qt::ISODateWithMs)}};
    QSaveFile file(filePath(triesFileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact));
        file.commit();
    }
}

int ReportRecord::tries() const
{
    return readObject(filePath(triesFileName)).value(QStringLiteral("tries")).toInt();
}

QDateTime ReportRecord::firstTry() const
{
    const QJsonObject record = readObject(filePath(triesFileName));
    return QDateTime::fromString(record.value(QStringLiteral("firstTry")).toString(),
                                 Qt::ISODateWithMs);
}

bool ReportRecord::hasExpired(const QDateTime &created, const QDateTime &now) const
{
    // Age runs from created, not from the first try: a report made on the 1st at 12:00 expires
    // after 12:00 on the 8th, even if it was never offered.
    return tries() >= maxTries || created.addDays(maxDays) < now;
}

// A part that cannot be kept (a folder that cannot be written) is made anew at each call.
QByteArray ReportRecord::messageIdLocalPart() const
{
    QFile kept(filePath(messageIdFileName));
    if (kept.open(QIODevice::ReadOnly)) {
        const QByteArray localPart = kept.readAll().trimmed();
        // A blank file counts as absent, so a new part is made and replaces it.
        if (!localPart.isEmpty())
            return localPart;
    }
    const QByteArray localPart = MimeMessage::newMessageIdLocalPart();
    QSaveFile file(filePath(messageIdFileName));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(localPart);
        file.commit();
    }
    return localPart;
}

QString ReportRecord::filePath(const char *name) const
{
    return QDir(m_folder).filePath(QLatin1String(name));
}
