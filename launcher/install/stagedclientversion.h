#pragma once

#include <QString>

// The version record of the client an installation leaves behind: the one staged for it, or
// the installed one when the upgrade brings none. It must be the version the upgrade installs,
// as the launcher reads it at its next start; a client of another version would be taken for
// an old one and the same upgrade installed again at every sign-in, so such an upgrade fails
// like a damaged package, before anything is moved into place.
namespace StagedClientVersion {

bool matches(const QString &stagingFolder, const QString &installFolder,
             const QString &upgradeVersion);

} // namespace StagedClientVersion
