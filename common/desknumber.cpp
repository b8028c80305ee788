#include "desknumber.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QString>

#include <cmath>

namespace {

const QString deskNumberKey = QStringLiteral("desknumber");
constexpr int wholeFleet = 10000; // hundredths of a percent

// Only the decimal form written below counts; anything else was not written by us.
std::optional<quint32> readNumber(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    if (!ok || QString::number(value) != text)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<FleetShare> FleetShare::fromPercent(double percent)
{
    if (!(percent >= 0.0 && percent <= 100.0)) // NaN included
        return std::nullopt;
    return FleetShare(int(std::lround(percent * 100.0)));
}

DeskNumber DeskNumber::load(QSettings &store)
{
    if (const std::optional<quint32> kept = readNumber(store.value(deskNumberKey).toString()))
        return DeskNumber(*kept);
    // Desks set up from one image must not share their place in the fleet: a number from the
    // system's own source, not a seeded one.
    const quint32 drawn = QRandomGenerator::system()->generate();
    store.setValue(deskNumberKey, QString::number(drawn));
    return DeskNumber(drawn);
}

bool DeskNumber::isInside(FleetShare share) const
{
    // value / 2^32 < hundredths / 10000, in integers: both sides stay below 2^46.
    return quint64(m_value) * wholeFleet < quint64(share.hundredthsOfPercent()) << 32;
}
