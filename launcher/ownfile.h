#pragma once

class QFile;
class QString;

// Files of this user in a folder that other users may write as well, the shared temporary
// folder: what is read from there must be a file no one else can have written, and what is
// written there a file no one else can change.
namespace OwnFile {

// Opens the file's path for reading when it names a regular file, not a link, that belongs to
// this user and that neither its group nor anyone else may write. On Windows, where each user
// has a temporary folder of their own, any regular file.
bool openForReading(QFile &file);

// Creates the file's path afresh for writing, on POSIX readable and writable by this user alone;
// a file lying there is removed first. False when it cannot be removed (another user's, in a
// folder that lets only owners remove files) or the new file cannot be made.
bool create(QFile &file);

// Reads source through the one handle openForReading() gives into a new file at target made by
// create(); false, with target removed, when either refuses or the copy breaks off.
bool copy(const QString &source, const QString &target);

} // namespace OwnFile
