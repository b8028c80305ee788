#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What a report's folder in the outbox remembers of its deliveries, in small files beside the
// report: how often and since when the server was offered it, and the unique part of the
// Message-ID that every copy of it carries.
class ReportRecord final
{
public:
    static constexpr int maxTries = 20;
    static constexpr int maxDays = 7;

    explicit ReportRecord(const QString &reportFolder);

    // Notes a try starting at `now`; the first one also notes its time.
    void recordTry(const QDateTime &now) const;
    int tries() const;
    // Invalid before the first try.
    QDateTime firstTry() const;
    // True once the report has had its tries, or was made more than maxDays before now.
    bool hasExpired(const QDateTime &created, const QDateTime &now) const;

    // Made and kept at the first call, so that a copy sent again, at any later run, carries
    // the same Message-ID as the first and the receiving side can tell them apart.
    QByteArray messageIdLocalPart() const;

private:
    QString filePath(const char *name) const;

    QString m_folder;
};
