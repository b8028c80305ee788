#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QtGlobal>

// A delta package turns one release's installation into the next one's. The file, all numbers
// little-endian, texts as a 16-bit byte count and UTF-8:
//
//   "TOVADLTA"  u32 format (1)  u64 size of the whole file  text from  text to  u32 entries
//   per entry:  u8 kind  text path
//               Patch:         32-byte SHA-256 and u64 size of the installed file it starts from
//               Patch, Whole:  32-byte SHA-256 and u64 size of the result, u16 mode,
//                              u64 payload size, payload (one zstd frame)
//   32-byte SHA-256 of everything before it
//
// A patch's frame is compressed with the installed file as its prefix; a whole file's frame
// stands alone. Paths are relative and '/'-separated.
namespace Delta {

constexpr char magic[] = "TOVADLTA";
constexpr int magicSize = 8;
constexpr quint32 formatVersion = 1;
constexpr int digestSize = 32;

enum class Kind : quint8 { Patch = 1, Whole = 2, Removed = 3 };

struct Entry
{
    Kind kind = Kind::Removed;
    QString path;
    QByteArray referenceSha256; // Patch
    qint64 referenceSize = 0;   // Patch
    QByteArray resultSha256;    // Patch, Whole
    qint64 resultSize = 0;      // Patch, Whole
    quint16 mode = 0;           // Unix permission bits of the result; 0 for the default
    qint64 payloadOffset = 0;   // where the frame starts in the delta file
    qint64 payloadSize = 0;
};

struct Contents
{
    QString fromVersion;
    QString toVersion;
    QList<Entry> entries;
};

// The delta file at path, checked whole before anything is taken from it: its size and
// checksum, every field, and every path (see isSafePath; no path twice). On any fault, error
// says why and the contents are empty.
Contents read(const QString &path, QString *error);

// A path that stays below the folder it is written into and that every system can hold:
// '/'-separated segments, each a portable file name (so none empty, "." or "..", and no drive).
bool isSafePath(const QString &path);

// Qt's permissions for a Unix mode and back (owner, group and others' rwx).
QFileDevice::Permissions permissionsOf(quint16 mode);
quint16 modeOf(QFileDevice::Permissions permissions);

// SHA-256 of a whole file, read in pieces; empty when it cannot be read.
QByteArray fileSha256(const QString &path);

} // namespace Delta
