/*
 * Writes a delta package piece by piece with zstd: open() first, then one add call per file, then
 * finish(). The data goes to a ".part" file beside the target, with zeros where the total size,
 * the entry count and each payload size belong, since these are known only later. finish() fills
 * in the first two, appends the checksum and renames the file. The methods return false on failure
 * and keep the reason in m_error. Both compression paths share one context, reset for each
 * payload.
 */
#include "deltawriter.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <zstd.h>

#include <memory>
#include <new>

namespace Delta {

namespace {

// Slow to make, as fast to apply as any level: a release is made once and applied on every desk.
constexpr int compressionLevel = 19;

bool failed(size_t code)
{
    return ZSTD_isError(code) != 0;
}

// The smallest window that reaches from the end of the result back to the start of the
// reference, within what zstd allows.
int windowLogFor(qint64 span)
{
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
    int log = bounds.lowerBound;
    // For a span of 100 MiB, 2^26 (64 MiB) is too small and 2^27 (128 MiB) reaches, so the result
    // is 27.
    while (log < bounds.upperBound && (qint64(1) << log) < span)
        ++log;
    return log;
}

QByteArray sha256Of(const uchar *data, qint64 size)
{
    return QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256);
}

const uchar *mapWhole(QFile &file)
{
    // Qt cannot map zero bytes, so an empty file gets a dummy address and null means only failure.
    // The mapping belongs to the QFile, which must outlive the pointer.
    static const uchar empty = 0;
    return file.size() == 0 ? &empty : file.map(0, file.size());
}

} // namespace

Writer::Writer() : m_context(ZSTD_createCCtx(), ZSTD_freeCCtx) {}

Writer::~Writer()
{
    // finish() closes the file before renaming it, so a file still open here is an unfinished
    // delta and is deleted.
    if (m_file.isOpen()) {
        m_file.close();
        m_file.remove();
    }
}

bool Writer::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

bool Writer::open(const QString &path, const QString &fromVersion, const QString &toVersion)
{
    m_path = path;
    m_file.setFileName(path + QStringLiteral(".part"));
    // Opened for reading as well because finish() reads the whole file back for its checksum.
    if (!m_context || !m_file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write %1").arg(m_file.fileName()));
    const bool written = writeBytes(QByteArray(magic, magicSize)) && writeNumber(formatVersion)
                         && writeNumber(quint64(0)) // the size, once known
                         && writeText(fromVersion) && writeText(toVersion);
    // The count's position depends on the length of the two version texts, so it is remembered for
    // finish().
    m_countOffset = m_file.pos();
    return written && writeNumber(quint32(0));
}

bool Writer::addPatch(const QString &path, const QString &reference, const QString &result)
{
    QFile referenceFile(reference);
    QFile resultFile(result);
    if (!referenceFile.open(QIODevice::ReadOnly) || !resultFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1 or %2").arg(reference, result));
    if (referenceFile.size() > maxPatchedFileSize || resultFile.size() > maxPatchedFileSize)
        return fail(QStringLiteral("%1 is too large for a patch").arg(path));
    // Mapped, both files cost address space rather than memory that must be allocated.
    const uchar *referenceData = mapWhole(referenceFile);
    const uchar *resultData = mapWhole(resultFile);
    if (!referenceData || !resultData)
        return fail(QStringLiteral("cannot map %1 or %2").arg(reference, result));
    // The && chain writes the fields in the order readEntry() expects and stops at the first
    // failure. By then the entry may be partly written and counted, so a delta must not be
    // finished after an add call returned false.
    return beginEntry(Kind::Patch, path)
           && writeBytes(sha256Of(referenceData, referenceFile.size()))
           && writeNumber(quint64(referenceFile.size()))
           && writeResultFields(result, resultFile) && writePayload([&] {
                  return compressMapped(referenceData, referenceFile.size(), resultData,
                                        resultFile.size());
              });
}

bool Writer::addWhole(const QString &path, const QString &result)
{
    QFile resultFile(result);
    if (!resultFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(result));
    return beginEntry(Kind::Whole, path) && writeResultFields(result, resultFile)
           && writePayload([&] { return compressStreamed(resultFile); });
}

bool Writer::addRemoved(const QString &path)
{
    return beginEntry(Kind::Removed, path);
}

bool Writer::finish()
{
    // The total includes the 32 digest bytes that are not written yet. The size field lies at
    // offset 12, after the 8-byte magic and the 4-byte format.
    const qint64 size = m_file.size() + digestSize;
    if (!m_file.seek(magicSize + 4) || !writeNumber(quint64(size)) || !m_file.seek(m_countOffset)
        || !writeNumber(m_count) || !m_file.seek(0))
        return fail(QStringLiteral("cannot write %1").arg(m_file.fileName()));
    // Hashing must wait until size and count are in place, as the digest covers them. It reads to
    // the end of the file, which is where the digest then goes.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&m_file) || !writeBytes(hash.result()) || !m_file.flush())
        return fail(QStringLiteral("cannot seal %1").arg(m_file.fileName()));
    m_file.close();
    // QFile::rename() does not replace an existing file, so an earlier delta of that name goes
    // first.
    QFile::remove(m_path);
    if (!m_file.rename(m_path))
        return fail(QStringLiteral("cannot name the delta %1").arg(m_path));
    return true;
}

bool Writer::beginEntry(Kind kind, const QString &path)
{
    // The same rule as in read(), so no path is written that the reader would refuse as unsafe.
    // Repeated paths are not noticed here although read() rejects them: callers must add each path
    // once.
    if (!isSafePath(path))
        return fail(QStringLiteral("%1 is no path a delta may carry").arg(path));
    ++m_count;
    return writeNumber(quint8(kind)) && writeText(path);
}

bool Writer::writeResultFields(const QString &result, QFile &source)
{
    // Hashes through a second handle opened by path, so source stays at its start for
    // compressStreamed().
    const QByteArray digest = fileSha256(result);
    if (digest.isEmpty())
        return fail(QStringLiteral("cannot read %1").arg(result));
    return writeBytes(digest) && writeNumber(quint64(source.size()))
           && writeNumber(modeOf(QFileInfo(result).permissions()));
}

bool Writer::writeText(const QString &text)
{
    // The limit applies to the encoded bytes, because the length prefix has 16 bits.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() > 0xffff)
        return fail(QStringLiteral("text too long for a delta: %1").arg(text.left(80)));
    return writeNumber(quint16(utf8.size())) && writeBytes(utf8);
}

bool Writer::writeBytes(const QByteArray &bytes)
{
    if (m_file.write(bytes) != bytes.size())
        return fail(QStringLiteral("cannot write %1").arg(m_file.fileName()));
    return true;
}

// The argument's type sets the width in the file, which is why callers cast: a size passed as
// anything but 64 bits would shift every later field.
template<typename T>
bool Writer::writeNumber(T value)
{
    char data[sizeof(T)];
    qToLittleEndian(value, data);
    return writeBytes(QByteArray(data, sizeof(T)));
}

// The payload's size goes before it, so it is written once the payload is.
bool Writer::writePayload(const std::function<bool()> &compress)
{
    const qint64 sizeOffset = m_file.pos();
    if (!writeNumber(quint64(0)) || !compress())
        return false;
    const qint64 end = m_file.pos();
    // With the size field at 100 and the payload ending at 1108, the payload is 1108 - 100 - 8 =
    // 1000 bytes. The position then returns to the end for the next entry.
    if (!m_file.seek(sizeOffset) || !writeNumber(quint64(end - sizeOffset - 8))
        || !m_file.seek(end))
        return fail(QStringLiteral("cannot write %1").arg(m_file.fileName()));
    return true;
}

// One pass over the mapped result: zstd then needs no window buffer of its own, and the output
// buffer's pages are only touched as far as the patch goes.
bool Writer::compressMapped(const uchar *reference, qint64 referenceSize, const uchar *result,
                            qint64 resultSize)
{
    ZSTD_CCtx *context = m_context.get();
    // Drops the window size and long-distance matching of an earlier patch, which would otherwise
    // carry over.
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    // The bound is zstd's worst case for this input, so even incompressible data fits into the
    // buffer.
    const size_t capacity = ZSTD_compressBound(size_t(resultSize));
    const std::unique_ptr<char[]> output(new (std::nothrow) char[capacity]);
    if (!output
        || failed(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, compressionLevel))
        || failed(ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog,
                                         windowLogFor(referenceSize + resultSize)))
        || failed(ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1))
        || failed(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1))
        || failed(ZSTD_CCtx_refPrefix(context, reference, size_t(referenceSize))))
        return fail(QStringLiteral("cannot set up the compression"));
    // The one-pass call knows the input size and records it in the frame header, where the
    // applier's checkFrameHeader() requires it.
    const size_t written = ZSTD_compress2(context, output.get(), capacity, result,
                                          size_t(resultSize));
    if (failed(written))
        return fail(QStringLiteral("compression failed: %1").arg(ZSTD_getErrorName(written)));
    return writeBytes(QByteArray::fromRawData(output.get(), qsizetype(written)));
}

// Whole files may be larger than memory: they go through in pieces, with zstd's usual window.
bool Writer::compressStreamed(QFile &source)
{
    ZSTD_CCtx *context = m_context.get();
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    // A streamed frame carries its content size only if it is announced beforehand, and the
    // applier refuses frames without it. zstd also reports an error if the bytes delivered differ
    // from the announced size.
    if (failed(ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, compressionLevel))
        || failed(ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1))
        || failed(ZSTD_CCtx_setPledgedSrcSize(context, quint64(source.size()))))
        return fail(QStringLiteral("cannot set up the compression"));
    QByteArray input(qsizetype(ZSTD_CStreamInSize()), Qt::Uninitialized);
    QByteArray output(qsizetype(ZSTD_CStreamOutSize()), Qt::Uninitialized);
    bool last = false;
    while (!last) {
        const qint64 got = source.read(input.data(), input.size());
        if (got < 0)
            return fail(QStringLiteral("cannot read %1").arg(source.fileName()));
        // atEnd() lets the last piece and the end of the frame go into one call. An empty file
        // reads 0 bytes and still gives a complete frame without content.
        last = source.atEnd() || got == 0;
        ZSTD_inBuffer in{input.constData(), size_t(got), 0};
        size_t left = 0;
        // Before the last piece the loop runs until the input is consumed; on the last it runs
        // until zstd reports 0 bytes left to flush, or the frame would be cut short.
        do {
            ZSTD_outBuffer out{output.data(), size_t(output.size()), 0};
            left = ZSTD_compressStream2(context, &out, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            if (failed(left))
                return fail(QStringLiteral("compression failed: %1").arg(ZSTD_getErrorName(left)));
            if (!writeBytes(QByteArray::fromRawData(output.constData(), qsizetype(out.pos))))
                return false;
        } while (last ? left != 0 : in.pos < in.size);
    }
    return true;
}

} // namespace Delta
