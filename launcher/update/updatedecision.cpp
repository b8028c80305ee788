/*
 * Decides from three version comparisons, a package already on disk and the desk's roll-out share
 * whether the client logs in, installs or must upgrade; without a package on disk the roll-out
 * plays no part.
 */
#include "update/updatedecision.h"

#include "versiontext.h"

namespace {

bool isOffered(const Rollout &rollout)
{
    return !rollout.share || DeskNumber(rollout.deskNumber).isInside(*rollout.share);
}

} // namespace

UpdateDecision decideUpdate(const QString &current, const VersionRange &range,
                            bool packagePresent, const Rollout &rollout)
{
    const bool aboveMax = compareVersion(current, range.maxVersion) > 0;
    const bool belowMin = compareVersion(current, range.minVersion) < 0;
    const bool belowRecommended = compareVersion(current, range.recommendVersion) < 0;
    if (packagePresent) {
        if (!belowRecommended && !aboveMax)
            return UpdateDecision::KeepPresentPackage;
        return aboveMax || belowMin || isOffered(rollout) ? UpdateDecision::InstallPresentPackage
                                                          : UpdateDecision::KeepPresentPackage;
    }
    if (aboveMax)
        return UpdateDecision::MandatoryUpgrade;
    // With minimum 2.0 and recommended 3.0, a client at 2.5 logs in as it is and one at 1.9 must
    // upgrade.
    if (!belowRecommended || !belowMin)
        return UpdateDecision::AcceptVersion;
    return UpdateDecision::MandatoryUpgrade;
}
