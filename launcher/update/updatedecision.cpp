#include "update/updatedecision.h"

#include "versiontext.h"

UpdateDecision decideUpdate(const QString &current, const VersionRange &range,
                            bool packagePresent)
{
    const bool aboveMax = compareVersion(current, range.maxVersion) > 0;
    const bool belowRecommended = compareVersion(current, range.recommendVersion) < 0;
    if (packagePresent) {
        return belowRecommended || aboveMax ? UpdateDecision::InstallPresentPackage
                                            : UpdateDecision::KeepPresentPackage;
    }
    if (aboveMax)
        return UpdateDecision::MandatoryUpgrade;
    if (!belowRecommended || compareVersion(current, range.minVersion) >= 0)
        return UpdateDecision::AcceptVersion;
    return UpdateDecision::MandatoryUpgrade;
}
