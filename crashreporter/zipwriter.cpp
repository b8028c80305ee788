#include "zipwriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QtEndian>

#include <zlib.h>

namespace {

constexpr qint64 blockSize = 256 * 1024;
constexpr quint64 max32 = 0xFFFFFFFF;
// A file this close to 4 GiB may deflate to more than 32 bits can count (deflate adds a few
// bytes to each block it cannot shrink), so its entry counts in 64 bits from the start.
constexpr quint64 zip64FileSize = 0xFF000000;

constexpr quint32 localHeaderSignature = 0x04034b50;
constexpr quint32 centralHeaderSignature = 0x02014b50;
constexpr quint32 zip64EndSignature = 0x06064b50;
constexpr quint32 zip64LocatorSignature = 0x07064b50;
constexpr quint32 endSignature = 0x06054b50;
constexpr quint16 zip64ExtraId = 0x0001;
constexpr quint16 zip64ExtraSize = 20; // in a local header: its id, size and the two sizes
constexpr quint16 plainVersion = 20; // deflate
constexpr quint16 zip64Version = 45;
constexpr quint16 utf8NameFlag = 0x0800;
constexpr quint16 deflated = 8;
constexpr qint64 crcOffsetInLocalHeader = 14;
constexpr qint64 localHeaderSize = 30;

template<typename T>
void append(QByteArray &bytes, T value)
{
    const T littleEndian = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char *>(&littleEndian), sizeof littleEndian);
}

quint32 field32(quint64 value)
{
    return value >= max32 ? quint32(max32) : quint32(value);
}

quint16 nameFlags(const QByteArray &name)
{
    for (const char ch : name) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            return utf8NameFlag;
    }
    return 0;
}

// The time the archive's readers show, in the local time of the file system's clock, as ZIP
// keeps it: two-second steps from 1980 on.
void setModified(quint16 &time, quint16 &date, const QDateTime &modified)
{
    const QDateTime local = modified.toLocalTime();
    if (!local.isValid() || local.date().year() < 1980) {
        time = 0;
        date = (1 << 5) | 1; // 1 January 1980
        return;
    }
    time = quint16((local.time().hour() << 11) | (local.time().minute() << 5)
                   | (local.time().second() / 2));
    date = quint16(((local.date().year() - 1980) << 9) | (local.date().month() << 5)
                   | local.date().day());
}

} // namespace

ZipWriter::ZipWriter(QIODevice &archive)
    : m_archive(archive)
{}

// The local header goes first with the sizes and the CRC still unknown; they are written into
// it once the file has passed, so readers find them there and need no data descriptor.
bool ZipWriter::addFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Entry entry;
    entry.name = QFileInfo(path).fileName().toUtf8();
    setModified(entry.time, entry.date, QFileInfo(path).lastModified());
    entry.offset = quint64(m_archive.pos());
    const bool zip64 = quint64(file.size()) >= zip64FileSize;
    if (!write(localHeader(entry, zip64)) || !deflateInto(file, entry))
        return false;
    if (!zip64 && (entry.size >= max32 || entry.compressedSize >= max32))
        return false; // the file grew while it was read
    if (!writeSizes(entry, zip64))
        return false;
    m_entries.append(entry);
    return true;
}

QByteArray ZipWriter::localHeader(const Entry &entry, bool zip64)
{
    QByteArray header;
    append<quint32>(header, localHeaderSignature);
    append<quint16>(header, zip64 ? zip64Version : plainVersion);
    append<quint16>(header, nameFlags(entry.name));
    append<quint16>(header, deflated);
    append<quint16>(header, entry.time);
    append<quint16>(header, entry.date);
    append<quint32>(header, 0); // CRC, compressed and full size: written after the data
    append<quint32>(header, 0);
    append<quint32>(header, 0);
    append<quint16>(header, quint16(entry.name.size()));
    append<quint16>(header, zip64 ? zip64ExtraSize : 0);
    header += entry.name;
    if (zip64) {
        append<quint16>(header, zip64ExtraId);
        append<quint16>(header, zip64ExtraSize - 4);
        append<quint64>(header, 0);
        append<quint64>(header, 0);
    }
    return header;
}

bool ZipWriter::writeSizes(const Entry &entry, bool zip64)
{
    QByteArray sizes;
    append<quint32>(sizes, entry.crc);
    append<quint32>(sizes, zip64 ? quint32(max32) : quint32(entry.compressedSize));
    append<quint32>(sizes, zip64 ? quint32(max32) : quint32(entry.size));
    QByteArray wideSizes;
    append<quint64>(wideSizes, entry.size);
    append<quint64>(wideSizes, entry.compressedSize);
    const qint64 end = m_archive.pos();
    const qint64 header = qint64(entry.offset);
    const qint64 wideSizesAt = header + localHeaderSize + entry.name.size() + 4;
    return m_archive.seek(header + crcOffsetInLocalHeader) && write(sizes)
           && (!zip64 || (m_archive.seek(wideSizesAt) && write(wideSizes)))
           && m_archive.seek(end);
}

// Raw deflate, as ZIP stores it: no zlib header or trailer around the data.
bool ZipWriter::deflateInto(QIODevice &file, Entry &entry)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return false;
    const auto endStream = qScopeGuard([&stream] { deflateEnd(&stream); });
    QByteArray input(blockSize, Qt::Uninitialized);
    QByteArray output(blockSize, Qt::Uninitialized);
    for (int flush = Z_NO_FLUSH; flush != Z_FINISH;) {
        const qint64 got = file.read(input.data(), blockSize);
        if (got < 0)
            return false;
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        const auto *bytes = reinterpret_cast<const Bytef *>(input.constData());
        entry.crc = quint32(crc32(entry.crc, bytes, uInt(got)));
        entry.size += quint64(got);
        stream.next_in = const_cast<Bytef *>(bytes);
        stream.avail_in = uInt(got);
        do {
            stream.next_out = reinterpret_cast<Bytef *>(output.data());
            stream.avail_out = uInt(output.size());
            if (deflate(&stream, flush) == Z_STREAM_ERROR)
                return false;
            const qint64 made = output.size() - qint64(stream.avail_out);
            if (!write(QByteArray::fromRawData(output.constData(), made)))
                return false;
            entry.compressedSize += quint64(made);
        } while (stream.avail_out == 0);
    }
    return true;
}

bool ZipWriter::finish()
{
    const quint64 directoryOffset = quint64(m_archive.pos());
    QByteArray directory;
    for (const Entry &entry : std::as_const(m_entries))
        directory += centralRecord(entry);
    return write(directory
                 + endRecords(quint64(m_entries.size()), quint64(directory.size()),
                              directoryOffset));
}

// Values that 32 bits do not hold are written as all ones and follow in the ZIP64 field.
QByteArray ZipWriter::centralRecord(const Entry &entry)
{
    QByteArray wideValues;
    for (const quint64 value : {entry.size, entry.compressedSize, entry.offset}) {
        if (value >= max32)
            append<quint64>(wideValues, value);
    }
    QByteArray extra;
    if (!wideValues.isEmpty()) {
        append<quint16>(extra, zip64ExtraId);
        append<quint16>(extra, quint16(wideValues.size()));
        extra += wideValues;
    }
    const quint16 version = extra.isEmpty() ? plainVersion : zip64Version;
    QByteArray record;
    append<quint32>(record, centralHeaderSignature);
    append<quint16>(record, version); // made by: the same version, MS-DOS attributes
    append<quint16>(record, version);
    append<quint16>(record, nameFlags(entry.name));
    append<quint16>(record, deflated);
    append<quint16>(record, entry.time);
    append<quint16>(record, entry.date);
    append<quint32>(record, entry.crc);
    append<quint32>(record, field32(entry.compressedSize));
    append<quint32>(record, field32(entry.size));
    append<quint16>(record, quint16(entry.name.size()));
    append<quint16>(record, quint16(extra.size()));
    append<quint16>(record, 0); // comment length
    append<quint16>(record, 0); // disk
    append<quint16>(record, 0); // internal attributes
    append<quint32>(record, 0); // external attributes
    append<quint32>(record, field32(entry.offset));
    return record + entry.name + extra;
}

// The classic end record, preceded by the ZIP64 one and its locator when the directory's count,
// size or place does not fit the classic fields.
QByteArray ZipWriter::endRecords(quint64 count, quint64 directorySize, quint64 directoryOffset)
{
    QByteArray end;
    if (count >= 0xFFFF || directorySize >= max32 || directoryOffset >= max32) {
        append<quint32>(end, zip64EndSignature);
        append<quint64>(end, 44); // the size of the rest of this record
        append<quint16>(end, zip64Version);
        append<quint16>(end, zip64Version);
        append<quint32>(end, 0); // disk
        append<quint32>(end, 0); // disk of the directory
        append<quint64>(end, count);
        append<quint64>(end, count);
        append<quint64>(end, directorySize);
        append<quint64>(end, directoryOffset);
        append<quint32>(end, zip64LocatorSignature);
        append<quint32>(end, 0);
        append<quint64>(end, directoryOffset + directorySize); // where the ZIP64 record is
        append<quint32>(end, 1); // disks
    }
    append<quint32>(end, endSignature);
    append<quint16>(end, 0);
    append<quint16>(end, 0);
    append<quint16>(end, quint16(qMin<quint64>(count, 0xFFFF)));
    append<quint16>(end, quint16(qMin<quint64>(count, 0xFFFF)));
    append<quint32>(end, field32(directorySize));
    append<quint32>(end, field32(directoryOffset));
    append<quint16>(end, 0); // comment length
    return end;
}

bool ZipWriter::write(const QByteArray &bytes)
{
    return m_archive.write(bytes) == bytes.size();
}
