#pragma once

#include <QString>

// A name that stays one file inside the folder it is joined to: not empty, no "/" or "\", and
// not made of dots and blanks alone (Windows reads those as "." or ".."). Package names from the
// network and account names from the client's file must be such names.
bool isPlainFileName(const QString &name);
