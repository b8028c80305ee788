#pragma once

#include <QList>
#include <QString>

class QIODevice;

// Writes a ZIP archive of files into a seekable device: each file is read a block at a time,
// deflated and written at once, its CRC-32 computed on the way, so that files of any size pass
// with flat memory. Sizes and offsets take their ZIP64 form only where 32 bits do not hold them.
class ZipWriter final
{
public:
    // The device stays open; it has to be empty and writable.
    explicit ZipWriter(QIODevice &archive);

    // Adds the file under its name without folder. False when the file cannot be read or the
    // archive not written; the archive is then of no use.
    bool addFile(const QString &path);
    // Writes the central directory that ends the archive.
    bool finish();

private:
    struct Entry
    {
        QByteArray name;
        quint16 time = 0;
        quint16 date = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 offset = 0;
    };

    static QByteArray localHeader(const Entry &entry, bool zip64);
    bool writeSizes(const Entry &entry, bool zip64);
    static QByteArray centralRecord(const Entry &entry);
    static QByteArray endRecords(quint64 count, quint64 directorySize, quint64 directoryOffset);
    bool deflateInto(QIODevice &file, Entry &entry);
    bool write(const QByteArray &bytes);

    QIODevice &m_archive;
    QList<Entry> m_entries;
};
