#pragma once

#include "platform.h"

#include <QByteArray>
#include <QString>

// Writes the INI settings file that the launcher shares with the client. The client reads that
// file one byte per character (Latin-1) and understands the INI format's \x escapes, while Qt 6
// would write every value in UTF-8 and rewrite the whole file on each change, turning the
// client's own escaped values into UTF-8 too. So a value is written here in ASCII alone, with
// escapes for the rest, and every other line of the file stays exactly as it was.
namespace SharedSettingsFile {

// value as the INI format writes it, in ASCII: quoted where Qt quotes (a ",", ";" or "=", blanks
// at either end), a leading "@" doubled, and each UTF-16 code unit outside printable ASCII
// written as \x and its hexadecimal digits (a hexadecimal digit right after one escaped too, as
// the reader takes every digit that follows). Any Qt INI reader, whether it reads the bytes as
// Latin-1 or as UTF-8, reads it back as value.
QByteArray escapedValue(const QString &value);

// content with key (a top-level key of letters, digits and "_") set to value: its line in the
// [General] section replaced where it is, else added at the end of that section, which is made
// at the top when missing. Line ends follow the file; every other line stays as it was.
QByteArray withValue(const QByteArray &content, const QString &key, const QString &value);

// Sets key to value in the file at path, creating the file and its folder when missing. Takes
// the lock that Qt's settings take for the file and the client's lock for writing, and replaces
// the file at once, so that no reader sees half of it. False when the file could not be read or
// written, or a lock was not had within a few seconds.
bool write(const QString &path, const QString &key, const QString &value);

// The lock the client takes around the file at path while it reads it (one reader among many)
// or rewrites it in place (alone): the settings library the client is built on guards the file
// with two named semaphores, "QSettingsWriteSem " and "QSettingsReadSem " followed by the
// file's absolute path with forward slashes, the readers' one with 50 counts. Held for as long
// as the object lives. Where the system has no such semaphores it is held at once.
class ClientLock final
{
public:
    using Access = tova::platform::NamedReadWriteLock::Access;
    ClientLock(const QString &path, Access access);
    bool isHeld() const { return m_lock.isHeld(); }

private:
    tova::platform::NamedReadWriteLock m_lock;
};

} // namespace SharedSettingsFile
