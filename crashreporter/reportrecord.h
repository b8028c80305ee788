#pragma once

#include <QString>

// What a report's folder in the outbox remembers of its deliveries, in small files beside the
// report: whether a message went out whole without a reply, so that it is never sent again.
class ReportRecord final
{
public:
    explicit ReportRecord(const QString &reportFolder);

    // Set once the message has been written whole, cleared when the server then answers
    // without taking it; left set when no reply comes, or when the process ends meanwhile.
    void setUnconfirmed(bool unconfirmed) const;
    bool isUnconfirmed() const;

private:
    QString m_folder;
};
