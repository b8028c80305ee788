#pragma once

#include "deltafile.h"

#include <QFile>
#include <QString>

#include <functional>
#include <memory>

struct ZSTD_CCtx_s;

namespace Delta {

// Writes a delta file (see deltafile.h) entry by entry. The file appears under its name only
// once finish() has sealed it; until then it is "<path>.part".
class Writer final
{
public:
    // A patch starts from a file of at most this size and makes one of at most this size: the
    // largest window zstd offers on 64-bit systems. Larger files go whole.
    static constexpr qint64 maxPatchedFileSize = qint64(1) << 31;

    Writer();
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    bool open(const QString &path, const QString &fromVersion, const QString &toVersion);
    // result's bytes compressed with the installed file, reference, as their prefix.
    bool addPatch(const QString &path, const QString &reference, const QString &result);
    // result's bytes compressed alone.
    bool addWhole(const QString &path, const QString &result);
    bool addRemoved(const QString &path);
    // Writes the entry count, the size and the checksum, and gives the file its name.
    bool finish();

    // Why the last step failed.
    QString error() const { return m_error; }

private:
    bool fail(const QString &reason);
    bool beginEntry(Kind kind, const QString &path);
    bool writeResultFields(const QString &result, QFile &source);
    bool writeText(const QString &text);
    bool writeBytes(const QByteArray &bytes);
    template<typename T>
    bool writeNumber(T value);
    bool writePayload(const std::function<bool()> &compress);
    bool compressMapped(const uchar *reference, qint64 referenceSize, const uchar *result,
                        qint64 resultSize);
    bool compressStreamed(QFile &source);

    QString m_path;
    QFile m_file;
    std::unique_ptr<ZSTD_CCtx_s, size_t (*)(ZSTD_CCtx_s *)> m_context;
    qint64 m_countOffset = 0;
    quint32 m_count = 0;
    QString m_error;
};

} // namespace Delta
