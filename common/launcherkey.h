#pragma once

#include "desknumber.h"

#include <QSettings>

#include <optional>

// The launcher's own per-user key: the registry on Windows, an INI file in the user's
// configuration folder elsewhere. The launcher writes it; the crash reporter reads from it this
// desk's place in the fleet and the share of desks that mail crash reports. Opened anew for each
// use, so that a written value reaches the store when the object goes.
class LauncherKey final
{
public:
    LauncherKey();

    QSettings &settings() { return m_settings; }
    // This desk's place in the fleet; drawn and kept here on first use.
    DeskNumber deskNumber();
    // The share of desks that mail crash reports, as the last usable version reply named it;
    // empty when it named none, which lets every desk mail them.
    std::optional<FleetShare> reportShare() const;
    void setReportShare(std::optional<FleetShare> share);

private:
    QSettings m_settings;
};
