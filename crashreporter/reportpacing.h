#pragma once

#include "desknumber.h"

#include <QDateTime>
#include <QList>

#include <optional>

// How a desk paces its crash reports, so that a fleet crashing at once stays within what the
// report mailbox accepts: only desks inside the fleet's report share mail any, each desk makes
// at most one report an hour and 20 a day, and a server that pushes back is left alone for a
// while that each desk draws for itself.
namespace ReportPacing {

constexpr int reportsPerHour = 1;
constexpr int reportsPerDay = 20;
constexpr qint64 firstBackOffSeconds = 15 * 60;
constexpr qint64 longestBackOffSeconds = 24 * 60 * 60;

// Whether this desk mails crash reports; every desk does when no share is on record.
bool mailsReports(std::optional<FleetShare> share, DeskNumber desk);

// Whether a crash at now becomes a report, given when the earlier reports were made. Times
// after now (a clock set back) do not count.
bool admitsReport(const QList<QDateTime> &earlierReports, const QDateTime &now);

// Full jitter: after the n-th push-back in a row (n >= 1) no run tries for a whole number of
// seconds drawn evenly from 0 to cap(n) = min(24 h, 15 min * 2^(n-1)), as
// floor(draw * (cap(n) + 1) / 2^32) of a draw that is even over 32 bits.
qint64 backOffSeconds(int pushBacks, quint32 draw);

// Whether runs still wait at now for a time recorded as until. An until further off than the
// longest back-off was recorded before the clock was set back, and holds nothing off.
bool holdsOff(const QDateTime &until, const QDateTime &now);

} // namespace ReportPacing
