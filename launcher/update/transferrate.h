#pragma once

#include <QString>
#include <QtGlobal>

// Bytes per second over the elapsed time; no elapsed time counts as 1 ms.
double transferRate(qint64 bytes, qint64 elapsedMs);

// The rate as shown beside a download, e.g. "12.5 kB/s".
QString transferRateText(double bytesPerSecond);

// Whether bytes arriving over elapsedMs keep at least the floor's rate: a host that sends a
// byte now and then is as good as a silent one. No bytes never keep it.
bool keepsPace(qint64 bytes, qint64 elapsedMs, double floorBytesPerSecond);
