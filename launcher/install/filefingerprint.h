#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What an installation left at a path: the file's size and modification time. A rename keeps
// both, so a file moved into place still matches the fingerprint taken where it was unpacked,
// while a file that anyone rewrote since (a repair with the full installer) does not.
struct FileFingerprint
{
    qint64 size = -1;
    qint64 modifiedMs = -1;

    // The file at path; invalid when there is no file.
    static FileFingerprint of(const QString &path);
    // "size:time", as the journal keeps it; invalid for any other text.
    static FileFingerprint fromText(const QByteArray &text);
    QByteArray toText() const;

    bool isValid() const { return size >= 0; }
    bool operator==(const FileFingerprint &other) const
    {
        return size == other.size && modifiedMs == other.modifiedMs;
    }
    bool operator!=(const FileFingerprint &other) const { return !(*this == other); }
};
