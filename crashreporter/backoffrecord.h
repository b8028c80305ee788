#pragma once

#include "reportoutbox.h"

#include <QDateTime>

// The outbox's note of a report server that pushed back (421, or a refused connection): how
// many runs in a row met it, and the time before which no run without a window tries again.
// Only such a run, which holds the outbox's run lock, writes it.
class BackOffRecord final
{
public:
    explicit BackOffRecord(const ReportOutbox &outbox);

    int pushBacks() const;
    // Invalid when no run waits.
    QDateTime until() const;
    // One more push-back at now; draw, even over 32 bits, picks the wait. Returns its end.
    QDateTime recordPushBack(const QDateTime &now, quint32 draw) const;
    // A report went through: the next push-back waits as briefly as the first.
    void clear() const;

private:
    const ReportOutbox m_outbox;
};
