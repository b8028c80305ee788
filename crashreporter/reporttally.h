#pragma once

#include "reportoutbox.h"

#include <QDateTime>

#include <optional>

// What the outbox remembers of this desk's crashes: when its reports of the last day were made
// and how many crashes since the last one became none. Reporters that run at once take turns.
class ReportTally final
{
public:
    explicit ReportTally(const ReportOutbox &outbox);

    // A crash at now: when the bound admits a report, notes it and returns how many crashes
    // before it were not reported, counting from 0 again; otherwise counts this one and returns
    // nothing.
    std::optional<int> admit(const QDateTime &now) const;

private:
    const ReportOutbox m_outbox;
};
