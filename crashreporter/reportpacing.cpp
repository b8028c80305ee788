/*
 * Pure arithmetic on the times, share and draw passed in: nothing here reads a clock or keeps
 * state, so callers must record reports and push-backs themselves.
 */
#include "reportpacing.h"

#include <algorithm>

namespace ReportPacing {

bool mailsReports(std::optional<FleetShare> share, DeskNumber desk)
{
    return !share || desk.isInside(*share);
}

bool admitsReport(const QList<QDateTime> &earlierReports, const QDateTime &now)
{
    int lastHour = 0;
    int lastDay = 0;
    for (const QDateTime &made : earlierReports) {
        if (made > now)
            continue;
        // A report made exactly 3600 s ago no longer counts towards the hour.
        lastHour += made.secsTo(now) < 60 * 60 ? 1 : 0;
        lastDay += made.secsTo(now) < 24 * 60 * 60 ? 1 : 0;
    }
    return lastHour < reportsPerHour && lastDay < reportsPerDay;
}

qint64 backOffSeconds(int pushBacks, quint32 draw)
{
    // 15 min * 2^7 is past a day already; the shift stays small.
    const int doublings = std::clamp(pushBacks - 1, 0, 7);
    const qint64 cap = std::min(longestBackOffSeconds, firstBackOffSeconds << doublings);
    // Three push-backs give a cap of 3600; a draw of 2^31 then yields 1800 s.
    return qint64((quint64(draw) * quint64(cap + 1)) >> 32);
}

bool holdsOff(const QDateTime &until, const QDateTime &now)
{
    return until.isValid() && now < until && now.secsTo(until) <= longestBackOffSeconds;
}

} // namespace ReportPacing
