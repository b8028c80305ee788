#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Unpacks a ZIP package into a folder of its own.
namespace ZipUnpacker {

// Entries done of all, after each entry.
using Progress = std::function<void(int done, int total)>;

// Creates folder when missing and writes the archive's entries into it, at most byteLimit bytes
// in all. Debug lines say why it failed or that it succeeded.
bool unzipPackage(const QString &archive, const QString &folder, qint64 byteLimit,
                  const Progress &progress = {});

// Writes every entry of archive below target (a folder ending in "/"), keeping the Unix modes
// that the archive records. Refuses the whole archive, before writing anything, when an entry
// would land outside target; fails on an entry that cannot be read whole or written (also a
// name this system cannot give a file), that gives more bytes than it declares, or once the
// bytes written pass byteLimit: a package is installed whole or not at all. True when at least
// one file was written.
bool extractZipEntries(const QString &archive, const QString &target, qint64 byteLimit,
                       const Progress &progress = {});

// What a package may write before the disk of folder gets too full to work on: its free space
// less a margin.
qint64 byteLimitFor(const QString &folder);

// An entry name that stays below the folder it is unpacked into on every system: relative,
// without a drive, never climbing above its start through "..", and each name in it a portable
// file name.
bool isSafeEntryName(const QString &name);

} // namespace ZipUnpacker
