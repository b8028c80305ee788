#pragma once

#include <QString>

// Files of an installation folder that belong to the desk, not to a release: deployment.ini
// names the desk's update server, signing key and report account. A package, a delta or the
// full package never adds, replaces or removes them, and no release may carry one.
namespace DeskFiles {

// Whether relativePath ('/'-separated, relative to the installation folder) is one of them, in
// any case: a name that differs in case only is the same file on Windows.
bool isDeskOwned(const QString &relativePath);

} // namespace DeskFiles
