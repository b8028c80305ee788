#pragma once

#include <QString>

class QFileDevice;
class QIODevice;

// File and folder steps shared by both package routes.
namespace FileOperations {

// path is not empty and names an existing file, not a folder.
bool isExistingFile(const QString &path);

// Copies what is left to read of from into to, block by block, and flushes it; false on a read or
// write error.
bool copyData(QIODevice &from, QFileDevice &to);

// Copies the file source, content and mode, to a new file target; fails when target exists.
bool copyFile(const QString &source, const QString &target);

// Empties folder: sub-folders are cleared and removed, files deleted; failures are ignored and
// the folder itself stays. A link is removed, never followed.
void clearDirectory(const QString &folder);

// The shell's move of from (a file, a folder, or a folder's contents as folder + separator +
// "*") into the folder to; folders merge, files replace. True only when everything moved.
bool shellMove(const QString &from, const QString &to);

} // namespace FileOperations
