/*
 * Keeps the number of push-backs and the end of the pause in one JSON record of the outbox, so
 * both outlast the process. Each push-back raises the count from which the pause is worked out,
 * until clear() deletes the record and counting restarts.
 */
#include "backoffrecord.h"

#include "reportpacing.h"

#include <QDir>
#include <QFile>

namespace {

const QString recordName = QStringLiteral("backoff.json");
const QString pushBacksKey = QStringLiteral("pushBacks");
const QString untilKey = QStringLiteral("until");

} // namespace

BackOffRecord::BackOffRecord(const ReportOutbox &outbox)
    : m_outbox(outbox)
{}

int BackOffRecord::pushBacks() const
{
    // A missing record or a negative count reads as 0, so recordPushBack() passes on at least 1.
    return qMax(0, m_outbox.readRecord(recordName).value(pushBacksKey).toInt());
}

QDateTime BackOffRecord::until() const
{
    return QDateTime::fromString(m_outbox.readRecord(recordName).value(untilKey).toString(),
                                 Qt::ISODateWithMs);
}

QDateTime BackOffRecord::recordPushBack(const QDateTime &now, quint32 draw) const
{
    const int count = pushBacks() + 1;
    const QDateTime end = now.addSecs(ReportPacing::backOffSeconds(count, draw));
    m_outbox.writeRecord(recordName, {{pushBacksKey, count},
                                      {untilKey, end.toUTC().toString(Qt::ISODateWithMs)}});
    return end;
}

void BackOffRecord::clear() const
{
    QFile::remove(QDir(m_outbox.folder()).filePath(recordName));
}
