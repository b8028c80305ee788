#pragma once

#include <QString>

// Whether an upgrade can be installed at all, asked before anything is downloaded.
namespace InstallFolderAccess {

// True when this process can create a file in folder. Tried for real: under "Program Files" a
// standard user's rights, and a read-only medium, say no whatever the permission bits show.
bool isWritable(const QString &folder);

} // namespace InstallFolderAccess
