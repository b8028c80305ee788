#pragma once

#include <QtGlobal>

#include <optional>

class QSettings;

// A share of the fleet that a staged mechanism reaches, such as the desks a recommended upgrade
// is offered to. Kept in hundredths of a percent, so that shares given with two decimals
// compare exactly.
class FleetShare final
{
public:
    // Empty for a percentage outside 0 to 100; finer shares are rounded to two decimals.
    static std::optional<FleetShare> fromPercent(double percent);

    int hundredthsOfPercent() const { return m_hundredths; }
    double percent() const { return m_hundredths / 100.0; }

private:
    explicit FleetShare(int hundredths) : m_hundredths(hundredths) {}

    int m_hundredths;
};

// This desk's place in the fleet: a random 32-bit number drawn once and kept, so that a share
// reaches the same desks at every start, and a growing share only adds desks.
class DeskNumber final
{
public:
    explicit DeskNumber(quint32 value) : m_value(value) {}

    // The number kept in store; a missing or garbled one is drawn anew and kept there.
    static DeskNumber load(QSettings &store);

    quint32 value() const { return m_value; }
    // Whether the number, taken as a fraction of 2^32, lies below the share.
    bool isInside(FleetShare share) const;

private:
    quint32 m_value;
};
