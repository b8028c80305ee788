#pragma once

#include <QString>

class QFileDevice;
class QIODevice;

// File and folder steps shared by both package routes.
namespace FileOperations {

// Whether a package entry of this name is the launcher itself. Windows compares file names
// without regard to case, so there "tovalogin.exe" is the running launcher as well.
bool isLauncherFileName(const QString &name);

// path is not empty and names an existing file, not a folder.
bool isExistingFile(const QString &path);

// Copies what is left to read of from into to, block by block, and flushes it; false on a read or
// write error.
bool copyData(QIODevice &from, QFileDevice &to);

// Copies the file source, content and mode, to a new file target; fails when target exists.
bool copyFile(const QString &source, const QString &target);

// Empties folder: sub-folders are cleared and removed, files deleted, read-only ones too;
// failures are ignored and the folder itself stays. A link is removed, never followed.
void clearDirectory(const QString &folder);

// Deletes a file or an empty folder, also one marked read-only (as 7-Zip and ZIP modes leave
// them).
bool removeFile(const QString &path);
bool removeFolder(const QString &path);

// Renames a file or folder to a free name, waiting a moment for a file that a scanner holds.
bool rename(const QString &from, const QString &to);

// The shell's move of from (a file, a folder, or a folder's contents as folder + separator +
// "*") into the folder to; folders merge, files replace. True only when everything moved.
bool shellMove(const QString &from, const QString &to);

} // namespace FileOperations
