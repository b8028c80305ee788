#pragma once

#include "release.h"

#include <QString>

// Writes the release as the ZIP package the launcher installs: every file under its relative
// path with its Unix mode. False, with the reason in error, when it cannot.
bool writeFullPackage(const Release &release, const QString &zipPath, QString *error);
