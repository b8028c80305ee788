#pragma once

#include <QString>

// Whether an upgrade can be installed at all, asked before anything is downloaded.
namespace InstallFolderAccess {

// True when this process can create a file in folder. Tried for real: under "Program Files" a
// standard user's rights, and a read-only medium, say no whatever the permission bits show.
bool isWritable(const QString &folder);

// Where an upgrade goes once the folder's rights and the deployment's choice are known.
enum class UpgradeRoute {
    Package,       // the folder can be written: the upgrade package is installed here
    FullInstaller, // it cannot: the full installer, which asks for administrator rights
    LeftToIt,      // IT deploys upgrades: the user is told so and the sign-in stops
    LogIn,         // IT deploys upgrades and this one is only recommended: the login goes on
};

// managedUpdates is deployment.ini's choice that IT installs upgrades, whatever the folder's
// rights; mandatory is false while the installed client may log in.
UpgradeRoute upgradeRoute(bool writable, bool managedUpdates, bool mandatory);

} // namespace InstallFolderAccess
