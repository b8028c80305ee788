#include "update/installfolderaccess.h"

#include <QTemporaryFile>

namespace InstallFolderAccess {

bool isWritable(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.tova-write-check-XXXXXX"));
    return probe.open(); // removed again when the probe goes
}

UpgradeRoute upgradeRoute(bool writable, bool managedUpdates, bool mandatory)
{
    if (writable)
        return UpgradeRoute::Package;
    if (!managedUpdates)
        return UpgradeRoute::FullInstaller;
    return mandatory ? UpgradeRoute::LeftToIt : UpgradeRoute::LogIn;
}

} // namespace InstallFolderAccess
