#pragma once

#include <QString>

// Whether name (one segment of a path, no separator) can be a file or folder name on every
// system an installation may land on. Windows is the narrow one: it has no room for a name it
// reserves for a device (con, aux.txt, com1.log: the part before the first dot decides), for a
// name ending in a dot or a blank (it drops them, so two names meet), for < > : " | ? * \ / or a
// control character (a colon would even write an alternate stream of another file, and the
// file itself would be missing). Empty, "." and ".." are refused too: they name no file.
bool isPortableFileName(const QString &name);
