/*
 * Computes a transfer's rate, holds it against a floor and words it for display, with steps of
 * 1024 between the units.
 */
#include "update/transferrate.h"

double transferRate(qint64 bytes, qint64 elapsedMs)
{
    return bytes * 1000.0 / qMax<qint64>(elapsedMs, 1);
}

bool keepsPace(qint64 bytes, qint64 elapsedMs, double floorBytesPerSecond)
{
    return bytes > 0 && transferRate(bytes, elapsedMs) >= floorBytesPerSecond;
}

QString transferRateText(double bytesPerSecond)
{
    constexpr double kibi = 1024.0;
    constexpr double mebi = 1048576.0;
    double value = bytesPerSecond;
    QString unit = QStringLiteral("bytes/sec");
    if (bytesPerSecond >= mebi) {
        value = bytesPerSecond / mebi;
        unit = QStringLiteral("MB/s");
    } else if (bytesPerSecond >= kibi) {
        value = bytesPerSecond / kibi;
        unit = QStringLiteral("kB/s");
    }
    // 1536 bytes per second read "1.5 kB/s", while 1023 stay below the first step and read "1023.0
    // bytes/sec".
    return QStringLiteral("%1 %2").arg(value, 3, 'f', 1).arg(unit);
}
