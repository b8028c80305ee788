#pragma once

#include "desknumber.h"

#include <QString>

#include <optional>

// What a usable version reply means for the installed client.
enum class UpdateDecision {
    InstallPresentPackage, // the package already lies in the temporary folder: install it now
    KeepPresentPackage,    // a package lies there but the client is fine: log in, flag untouched
    AcceptVersion,         // the client may log in without upgrading
    MandatoryUpgrade,      // the client must be upgraded before it may log in
};

struct VersionRange
{
    QString minVersion;
    QString maxVersion;
    QString recommendVersion;
};

// A staged roll-out of the recommended upgrade: only desks inside the share are offered it.
// Without a share every desk is.
struct Rollout
{
    std::optional<FleetShare> share;
    quint32 deskNumber = 0;
};

// A mandatory upgrade (below minVersion, above maxVersion) ignores the roll-out.
UpdateDecision decideUpdate(const QString &current, const VersionRange &range,
                            bool packagePresent, const Rollout &rollout = {});
