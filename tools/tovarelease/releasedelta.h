#pragma once

#include "release.h"

#include <QString>

// Writes the delta that turns an installation of release from into release to: a patch for
// each file that changed (in content or mode), the whole file for each new one and for each
// beyond the patch limit, and the list of files that to no longer has. The delta is then
// applied to from below scratch, so that no delta leaves the tool that does not rebuild to.
bool writeReleaseDelta(const Release &from, const Release &to, const QString &deltaPath,
                       const QString &scratch, QString *error);
