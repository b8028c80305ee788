#pragma once

#include <QString>
#include <QtGlobal>

// Client versions are written as "major.mm.ttt" everywhere in the launcher.

// The text of a 64-bit file version: the major field, the minor field padded to its last two
// digits and the third to its last three; the fourth field is not used.
QString versionText(quint64 fileVersion);

// The version text of fileName in the current folder; "0.00.000" when it carries no version,
// the null text for an empty name.
QString fileVersionText(const QString &fileName);

// Compares dotted versions part by part as decimal integers over their common leading parts
// (a part that is no number counts as 0): -1 when a is lower, 1 when higher, else 0.
int compareVersion(const QString &a, const QString &b);
