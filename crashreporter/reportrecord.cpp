#include "reportrecord.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const char triesFileName[] = "tries.json";
const char unconfirmedFileName[] = "sent-unconfirmed";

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

bool ReportRecord::hasExpired(const QDateTime &now) const
{
    const QDateTime first = firstTry();
    return tries() >= maxTries || (first.isValid() && first.addDays(maxDays) < now);
}

void ReportRecord::setUnconfirmed(bool unconfirmed) const
{
    const QString path = filePath(unconfirmedFileName);
    if (unconfirmed)
        QFile(path).open(QIODevice::WriteOnly);
    else
        QFile::remove(path);
}

bool ReportRecord::isUnconfirmed() const
{
    return QFileInfo::exists(filePath(unconfirmedFileName));
}

QString ReportRecord::filePath(const char *name) const
{
    return QDir(m_folder).filePath(QLatin1String(name));
}
