/*
 * Applies a delta package: apply() checks the staging folder, takes the parsed entries from
 * read(), compares the sum of their result sizes with the limit, and hands patches and whole files
 * to EntryApplier. That class keeps one zstd context and the open delta for all entries. A patch
 * first has its installed file checked and set as the prefix, then follows the same decompress()
 * and stream() path as a whole file. Removed paths are only collected for the caller. The first
 * error ends the run through failure(), which deletes the staging folder.
 */
#include "deltaapplier.h"

#include "deltafile.h"
#include "deskfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zstd.h>

#include <memory>

namespace Delta {

namespace {

bool failed(size_t code)
{
    return ZSTD_isError(code) != 0;
}

// Applies one entry after another from an open delta file.
class EntryApplier final
{
public:
    EntryApplier(QFile &delta, const QString &installFolder, const QString &stagingFolder)
        : m_delta(delta), m_installFolder(installFolder), m_stagingFolder(stagingFolder),
          m_context(ZSTD_createDCtx(), ZSTD_freeDCtx)
    {
    }

    // Empty on success, else why the entry failed.
    QString apply(const Entry &entry)
    {
        if (!m_context)
            return QStringLiteral("no memory for decompression");
        // One context serves all entries, so each starts by dropping the previous one's stream
        // state, prefix and parameters; the window limit has to be set again after this.
        ZSTD_DCtx_reset(m_context.get(), ZSTD_reset_session_and_parameters);
        // A patch's window spans its reference and its result: allow what any writer may use.
        ZSTD_DCtx_setParameter(m_context.get(), ZSTD_d_windowLogMax,
                               ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound);
        if (entry.kind == Kind::Whole)
            return decompress(entry);
        QFile reference(m_installFolder + QLatin1Char('/') + entry.path);
        if (!reference.open(QIODevice::ReadOnly))
            return QStringLiteral("the installed file %1 is missing").arg(entry.path);
        // Qt cannot map zero bytes, so an empty installed file gets the address of a dummy byte
        // with size 0. A null pointer then means only that mapping failed.
        static const uchar empty = 0;
        const qint64 size = reference.size();
        const uchar *data = size == 0 ? &empty : reference.map(0, size);
        if (!data)
            return QStringLiteral("the installed file %1 cannot be read").arg(entry.path);
        // A patch decoded against other bytes would give a wrong result, so size and digest must
        // both match before the prefix is set. The size comes first and spares the hash when it
        // differs.
        if (size != entry.referenceSize
            || QCryptographicHash::hash(QByteArrayView(data, size), QCryptographicHash::Sha256)
                   != entry.referenceSha256)
            return QStringLiteral("the installed file %1 differs from the one the delta starts "
                                  "from")
                .arg(entry.path);
        // zstd keeps a pointer to the prefix, not a copy, and uses it for the next frame only. The
        // mapping belongs to reference, so decompress() has to run before that object goes out of
        // scope.
        if (failed(ZSTD_DCtx_refPrefix(m_context.get(), data, size_t(size))))
            return QStringLiteral("no memory for decompression");
        return decompress(entry);
    }

private:
    QString decompress(const Entry &entry)
    {
        const QString target = m_stagingFolder + QLatin1Char('/') + entry.path;
        QFile output(target);
        // NewOnly refuses a file that already exists, so an entry cannot overwrite one staged
        // before it. The parent folders come first because open() does not create them.
        if (!QDir().mkpath(QFileInfo(target).absolutePath())
            || !output.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QStringLiteral("%1 cannot be written: %2").arg(target, output.errorString());
        const QString error = stream(entry, output);
        if (!error.isEmpty())
            return error;
        // Writes are buffered, so a full disk may show only here.
        if (!output.flush())
            return QStringLiteral("%1 cannot be written: %2").arg(target, output.errorString());
        output.close();
        if (entry.mode != 0)
            output.setPermissions(permissionsOf(entry.mode));
        return QString();
    }

    // The frame must announce the result's size, so that zstd never holds more than that.
    QString checkFrameHeader(const Entry &entry)
    {
        // A zstd frame header takes at most 18 bytes, so 32 are enough; the minimum keeps a
        // shorter payload from reading into what follows it.
        const QByteArray head = m_delta.read(qMin<qint64>(entry.payloadSize, 32));
        const unsigned long long declared = ZSTD_getFrameContentSize(head.constData(),
                                                                     size_t(head.size()));
        // zstd reports an unknown size or an unreadable header as values just below 2^64, while
        // resultSize is at most 2^40, so both cases fail this comparison too.
        if (declared != quint64(entry.resultSize))
            return QStringLiteral("the delta's data for %1 is damaged").arg(entry.path);
        return QString();
    }

    QString stream(const Entry &entry, QFile &output)
    {
        if (!m_delta.seek(entry.payloadOffset))
            return QStringLiteral("the delta cannot be read");
        QString error = checkFrameHeader(entry);
        if (!error.isEmpty() || !m_delta.seek(entry.payloadOffset))
            return error;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray input(qsizetype(ZSTD_DStreamInSize()), Qt::Uninitialized);
        QByteArray buffer(qsizetype(ZSTD_DStreamOutSize()), Qt::Uninitialized);
        qint64 left = entry.payloadSize;
        qint64 written = 0;
        size_t pending = 1;
        while (left > 0) {
            const qint64 got = m_delta.read(input.data(), qMin<qint64>(left, input.size()));
            if (got <= 0)
                return QStringLiteral("the delta cannot be read");
            left -= got;
            ZSTD_inBuffer in{input.constData(), size_t(got), 0};
            ZSTD_outBuffer out{buffer.data(), size_t(buffer.size()), 0};
            do {
                out.pos = 0;
                pending = ZSTD_decompressStream(m_context.get(), &out, &in);
                // A payload must hold exactly one frame: 0 means the frame has ended, so bytes
                // still unread in this piece or in the rest of the payload are refused.
                if (failed(pending) || (pending == 0 && (in.pos < in.size || left > 0)))
                    return QStringLiteral("the delta's data for %1 is damaged").arg(entry.path);
                written += qint64(out.pos);
                // Checked before the block is written, so no file grows past the size that apply()
                // counted against byteLimit.
                if (written > entry.resultSize)
                    return QStringLiteral("the result %1 is larger than the delta says")
                        .arg(entry.path);
                hash.addData(QByteArrayView(buffer.constData(), qsizetype(out.pos)));
                if (output.write(buffer.constData(), qint64(out.pos)) != qint64(out.pos))
                    return QStringLiteral("%1 cannot be written: %2")
                        .arg(output.fileName(), output.errorString());
            } while (in.pos < in.size || out.pos == out.size);
        }
        if (pending != 0)
            return QStringLiteral("the delta's data for %1 ends early").arg(entry.path);
        if (written != entry.resultSize || hash.result() != entry.resultSha256)
            return QStringLiteral("the result %1 does not match its SHA-256").arg(entry.path);
        return QString();
    }

    QFile &m_delta;
    QString m_installFolder;
    QString m_stagingFolder;
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> m_context;
};

// Called only after apply() found the staging folder missing or empty, which is why it may delete
// the whole folder. The returned list of removed paths is empty even if some had been collected.
Applied failure(const QString &stagingFolder, const QString &error)
{
    QDir(stagingFolder).removeRecursively();
    return Applied{error, {}};
}

} // namespace

Applied apply(const QString &deltaPath, const QString &installFolder,
              const QString &stagingFolder, qint64 byteLimit)
{
    // A folder that holds anything may be someone's files: it is neither used nor removed.
    if (!QDir(stagingFolder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot))
        return Applied{QStringLiteral("the staging folder %1 is not empty").arg(stagingFolder),
                       {}};
    QString error;
    const Contents contents = read(deltaPath, &error);
    if (!error.isEmpty())
        return failure(stagingFolder, error);
    // The sum cannot overflow: read() allows at most 1,000,000 entries of 2^40 bytes, about 1.1 *
    // 10^18 together, and qint64 holds 9.2 * 10^18. Removed entries add 0; desk-owned ones count
    // although they are not written.
    qint64 total = 0;
    for (const Entry &entry : contents.entries)
        total += entry.resultSize;
    if (total > byteLimit)
        return failure(stagingFolder,
                       QStringLiteral("the delta's %1 bytes do not fit on the disk").arg(total));
    QFile delta(deltaPath);
    if (!delta.open(QIODevice::ReadOnly) || !QDir().mkpath(stagingFolder))
        return failure(stagingFolder, QStringLiteral("the delta cannot be applied into %1")
                                          .arg(stagingFolder));
    EntryApplier applier(delta, installFolder, stagingFolder);
    Applied applied;
    for (const Entry &entry : contents.entries) {
        if (DeskFiles::isDeskOwned(entry.path))
            continue; // whatever the delta says, the desk's file stays as it is
        if (entry.kind == Kind::Removed) {
            applied.removed.append(entry.path);
            continue;
        }
        const QString entryError = applier.apply(entry);
        if (!entryError.isEmpty())
            return failure(stagingFolder, entryError);
    }
    return applied;
}

} // namespace Delta
