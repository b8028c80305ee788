#pragma once

#include <QString>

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

UpdateDecision decideUpdate(const QString &current, const VersionRange &range,
                            bool packagePresent);
