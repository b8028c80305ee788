#pragma once

#include <QDateTime>
#include <QString>

// What a report's folder in the outbox remembers of its deliveries, in small files beside the
// report: how often and since when it was tried, and whether a message went out whole without
// a reply, so that it is never sent again.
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
    // True once the report has had its tries, or its first try is more than maxDays old.
    bool hasExpired(const QDateTime &now) const;

    // Set once the message has been written whole, cleared when the server then answers
    // without taking it; left set when no reply comes, or when the process ends meanwhile.
    void setUnconfirmed(bool unconfirmed) const;
    bool isUnconfirmed() const;

private:
    QString filePath(const char *name) const;

    QString m_folder;
};
