#include "update/installfolderaccess.h"

#include <QTemporaryFile>

namespace InstallFolderAccess {

bool isWritable(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.tova-write-check-XXXXXX"));
    return probe.open(); // removed again when the probe goes
}

// IT's choice comes first: a folder that it deploys to stays its own even where the user
// could write it, as a per-user installation can be.
UpgradeRoute upgradeRoute(bool writable, bool managedUpdates, bool mandatory)
{
    if (managedUpdates)
        return mandatory ? UpgradeRoute::LeftToIt : UpgradeRoute::LogIn;
    return writable ? UpgradeRoute::Package : UpgradeRoute::FullInstaller;
}

} // namespace InstallFolderAccess
