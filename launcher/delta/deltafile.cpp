/*
 * Parses and verifies the delta format, and holds the path, mode and digest helpers that the
 * writer and the applier also use. read() goes over the file twice: first the fixed header and the
 * checksum, then the versions and entries. FieldReader remembers a failure, so a caller can read
 * several fields and test once at the end. Payloads are not loaded; an entry keeps only the offset
 * and size of its frame.
 */
#include "deltafile.h"

#include "portablefilename.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QStringList>
#include <QtEndian>

#include <algorithm>

namespace Delta {

namespace {

// Far more than a release holds; a count beyond it is a damaged file, not a reason to allocate.
constexpr quint32 maxEntries = 1000000;
// Likewise for a file's size; it also keeps sums over all entries far from overflowing.
constexpr qint64 maxFileSize = qint64(1) << 40;

// Reads the fields of the delta file in order, stopping at the first that does not fit.
class FieldReader
{
public:
    FieldReader(QFile &file, qint64 end) : m_file(file), m_end(end) {}

    bool failed() const { return m_failed; }
    qint64 position() const { return m_file.pos(); }

    // Compares the count with what is left instead of adding it to the position, so a huge count
    // cannot overflow. After one failure every later read returns empty without touching the file.
    QByteArray bytes(qint64 count)
    {
        if (m_failed || count < 0 || count > m_end - m_file.pos()) {
            m_failed = true;
            return QByteArray();
        }
        QByteArray data = m_file.read(count);
        m_failed = data.size() != count;
        return data;
    }

    template<typename T>
    T number()
    {
        const QByteArray data = bytes(sizeof(T));
        return m_failed ? T(0) : qFromLittleEndian<T>(data.constData());
    }

    // The prefix counts UTF-8 bytes, not characters. If it cannot be read, it comes back as 0 and
    // the failure already set keeps the text empty.
    QString text()
    {
        const QByteArray data = bytes(number<quint16>());
        return QString::fromUtf8(data);
    }

    qint64 size()
    {
        const quint64 value = number<quint64>();
        if (value > quint64(maxFileSize))
            m_failed = true;
        return qint64(value);
    }

    void skip(qint64 count)
    {
        if (m_failed || count > m_end - m_file.pos() || !m_file.seek(m_file.pos() + count))
            m_failed = true;
    }

private:
    QFile &m_file;
    qint64 m_end;
    bool m_failed = false;
};

QString fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return reason;
}

// Fills the fields in file order. A Removed entry ends after its path; a kind byte other than 1, 2
// or 3 is refused once the path has been read.
bool readEntry(FieldReader &in, Entry &entry)
{
    const auto kind = in.number<quint8>();
    entry.kind = Kind(kind);
    entry.path = in.text();
    if (entry.kind == Kind::Removed)
        return !in.failed();
    if (entry.kind == Kind::Patch) {
        entry.referenceSha256 = in.bytes(digestSize);
        entry.referenceSize = in.size();
    } else if (entry.kind != Kind::Whole) {
        return false;
    }
    entry.resultSha256 = in.bytes(digestSize);
    entry.resultSize = in.size();
    entry.mode = in.number<quint16>();
    entry.payloadSize = in.size();
    entry.payloadOffset = in.position();
    in.skip(entry.payloadSize);
    return !in.failed();
}

// Leaves the file positioned at end, where read() then takes the stored digest. An empty result
// means the file could not be read that far.
QByteArray checksumBefore(QFile &file, qint64 end)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    file.seek(0);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 left = end; left > 0;) {
        const qint64 got = file.read(buffer.data(), qMin<qint64>(left, buffer.size()));
        if (got <= 0)
            return QByteArray();
        hash.addData(QByteArrayView(buffer.constData(), got));
        left -= got;
    }
    return hash.result();
}

} // namespace

Contents read(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, QStringLiteral("the delta cannot be read: %1").arg(file.errorString()));
        return {};
    }
    const qint64 fileSize = file.size();
    const qint64 headerSize = magicSize + 4 + 8;
    FieldReader header(file, fileSize);
    const QByteArray start = header.bytes(magicSize);
    const auto format = header.number<quint32>();
    const auto declaredSize = header.number<quint64>();
    if (header.failed() || start != QByteArray(magic, magicSize) || format != formatVersion) {
        // A file under 20 bytes (8 + 4 + 8) is reported as truncated, a longer one with another
        // magic or format as no delta.
        fail(error, fileSize < headerSize ? QStringLiteral("the delta is truncated")
                                          : QStringLiteral("the file is no delta of format 1"));
        return {};
    }
    // Comparing sizes before hashing tells a cut-off file from one with extra bytes, and spares
    // the pass over the data.
    if (declaredSize != quint64(fileSize)) {
        fail(error, declaredSize > quint64(fileSize)
                        ? QStringLiteral("the delta is truncated: %1 of %2 bytes")
                              .arg(fileSize).arg(declaredSize)
                        : QStringLiteral("the delta is damaged: %1 bytes where it declares %2")
                              .arg(fileSize).arg(declaredSize));
        return {};
    }
    // The last 32 bytes are the digest. A file under 52 bytes cannot hold both header and digest,
    // so its checksum stays empty and the delta is refused.
    const qint64 end = fileSize - digestSize;
    const QByteArray checksum = end < headerSize ? QByteArray() : checksumBefore(file, end);
    if (checksum.isEmpty() || checksum != file.read(digestSize)) {
        fail(error, QStringLiteral("the delta is damaged: its checksum does not match"));
        return {};
    }

    // Hashing moved the position, so it goes back to the first field after the header. This reader
    // stops at end, so no field or payload can reach into the checksum.
    file.seek(headerSize);
    FieldReader in(file, end);
    Contents contents;
    contents.fromVersion = in.text();
    contents.toVersion = in.text();
    const auto count = in.number<quint32>();
    if (in.failed() || count > maxEntries) {
        fail(error, QStringLiteral("the delta's header is damaged"));
        return {};
    }
    QSet<QString> seen;
    for (quint32 i = 0; i < count; ++i) {
        Entry entry;
        if (!readEntry(in, entry)) {
            fail(error, QStringLiteral("the delta's entry %1 is damaged").arg(i + 1));
            return {};
        }
        if (!isSafePath(entry.path)) {
            fail(error, QStringLiteral("the delta names a file outside the installation: %1")
                            .arg(entry.path));
            return {};
        }
        // Folders on Windows ignore case: two names that differ only there are one file.
        const QString key = entry.path.toCaseFolded();
        if (seen.contains(key)) {
            fail(error, QStringLiteral("the delta names a file twice: %1").arg(entry.path));
            return {};
        }
        seen.insert(key);
        contents.entries.append(entry);
    }
    if (in.position() != end) {
        fail(error, QStringLiteral("the delta is damaged: bytes after its last entry"));
        return {};
    }
    return contents;
}

// The split keeps empty segments, so "/a" and "a//b" each pass an empty name to isPortableFileName
// instead of hiding it.
bool isSafePath(const QString &path)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    return std::all_of(segments.cbegin(), segments.cend(), isPortableFileName);
}

// Mode 0755 becomes 0x7755: the owner's bits are set twice, for Qt's owner and user classes. Bits
// above 0777 are dropped.
QFileDevice::Permissions permissionsOf(quint16 mode)
{
    // Qt keeps each class's rwx bits in a nibble: owner at 12, group at 4, others at 0.
    return QFileDevice::Permissions::fromInt(((mode >> 6 & 7) << 12) | ((mode >> 6 & 7) << 8)
                                             | ((mode >> 3 & 7) << 4) | (mode & 7));
}

// Takes the owner nibble and ignores the user one at 8, so 0x7755 gives 0755 again.
quint16 modeOf(QFileDevice::Permissions permissions)
{
    const int bits = permissions.toInt();
    return quint16(((bits >> 12 & 7) << 6) | ((bits >> 4 & 7) << 3) | (bits & 7));
}

QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file of zero bytes still has a 32-byte digest, so an empty return can only mean a failure.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArray();
    return hash.result();
}

} // namespace Delta
