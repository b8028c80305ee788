#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// File and folder steps of an installation. Each step that changes or flushes something goes
// past one observer, so tests can see their order and make one fail.
namespace FileOperations {

// Whether a package entry of this name is the launcher itself, in any case: Windows compares
// file names without regard to case, so "tovalogin.exe" would be the running launcher there,
// and a release must install the same everywhere.
bool isLauncherFileName(const QString &name);

// path is not empty and names an existing file, not a folder.
bool isExistingFile(const QString &path);

// A dangling link exists as well: it occupies the name.
bool isPresent(const QString &path);

// A deletion that fails may wait a moment for a file that a scanner holds; what only has to go
// some time (kept old files, helper folders) is tried once: Windows keeps the files of running
// programs and their loaded libraries for as long as they run.
enum class WhenBusy { Wait, TryOnce };

// Empties folder: sub-folders are cleared and removed, files deleted, read-only ones too;
// failures are ignored and the folder itself stays. A link is removed, never followed.
void clearDirectory(const QString &folder, WhenBusy whenBusy = WhenBusy::Wait);

// Deletes a file or an empty folder, also one marked read-only (as 7-Zip and ZIP modes leave
// them). True when the path is gone.
bool removeFile(const QString &path, WhenBusy whenBusy = WhenBusy::Wait);
bool removeFolder(const QString &path);
// Deletes a folder with everything in it; true when it is gone.
bool removeTree(const QString &path, WhenBusy whenBusy = WhenBusy::Wait);

// Renames a file or folder to a free name, waiting a moment for a file that a scanner holds.
bool rename(const QString &from, const QString &to);

// Sends what the system still buffers of a file, or a folder's entries, to the disk.
bool flushFile(const QString &path);
bool flushFolder(const QString &path);
// flushFile for many files at once, which costs a fraction of one after the other; flushed is
// called once for every file on the disk. Each path goes past the observer as a FlushFile.
bool flushFiles(const QStringList &paths, const std::function<void()> &flushed = {});

enum class Operation { Remove, Rename, FlushFile, FlushFolder };
// A test seam: called before each operation above (clearDirectory's deletions included) with
// the path it acts on (a rename's source); returning false makes it fail, as a file held by
// another program would. An empty observer lets everything through.
void setObserver(std::function<bool(Operation, const QString &)> observer);

} // namespace FileOperations
