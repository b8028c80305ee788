// Delta packages through the reader and the applier. The first byte picks how the rest is
// taken: even, as it comes; odd, sealed first (its size field and checksum made right), so that
// the input reaches the entries and their zstd frames. After each input: a delta that reads has
// only safe, distinct paths with payloads inside the file; applying never writes outside the
// staging folder nor more than the limit, never changes the installation, and a failure leaves
// no staging folder.

#include "deltaapplier.h"
#include "deltafile.h"
#include "fuzzcheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {

constexpr qint64 byteLimit = 1024 * 1024;
constexpr int sizeOffset = Delta::magicSize + 4;

QByteArray sealed(QByteArray delta)
{
    if (delta.size() < sizeOffset + 8)
        return delta;
    qToLittleEndian(quint64(delta.size() + Delta::digestSize), delta.data() + sizeOffset);
    return delta + QCryptographicHash::hash(delta, QCryptographicHash::Sha256);
}

// Every file below root with its bytes.
QMap<QString, QByteArray> contents(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        file.open(QIODevice::ReadOnly);
        files.insert(file.fileName(), file.readAll());
    }
    return files;
}

struct Playground
{
    QTemporaryDir root;
    QString delta = root.path() + QStringLiteral("/input.delta");
    QString install = root.path() + QStringLiteral("/install");
    QString staging = root.path() + QStringLiteral("/install/.staging");

    Playground()
    {
        // An installed file a patch may start from: the one the seed's patch names.
        QDir().mkpath(install + QStringLiteral("/lib"));
        QFile file(install + QStringLiteral("/lib/core.dll"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(4096, 'c'));
    }
};

void checkContents(const Delta::Contents &read, qint64 fileSize)
{
    QSet<QString> seen;
    for (const Delta::Entry &entry : read.entries) {
        FUZZ_CHECK(Delta::isSafePath(entry.path));
        FUZZ_CHECK(!seen.contains(entry.path.toCaseFolded()));
        seen.insert(entry.path.toCaseFolded());
        FUZZ_CHECK(entry.payloadOffset >= 0 && entry.payloadSize >= 0);
        FUZZ_CHECK(entry.payloadOffset + entry.payloadSize <= fileSize - Delta::digestSize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Playground playground;
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QByteArray delta = data[0] % 2 ? sealed(rest) : rest;
    QFile file(playground.delta);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(delta) != delta.size())
        return 0;
    file.close();

    QString error;
    const Delta::Contents read = Delta::read(playground.delta, &error);
    FUZZ_CHECK(error.isEmpty() || read.entries.isEmpty());
    checkContents(read, delta.size());

    const auto installed = contents(playground.install);
    const QStringList neighbours = QDir(playground.root.path()).entryList(QDir::AllEntries);
    const Delta::Applied applied = Delta::apply(playground.delta, playground.install,
                                                playground.staging, byteLimit);
    FUZZ_CHECK(applied.ok() || !QFileInfo::exists(playground.staging));
    FUZZ_CHECK(error.isEmpty() || !applied.ok());
    qint64 written = 0;
    for (const QByteArray &bytes : contents(playground.staging))
        written += bytes.size();
    FUZZ_CHECK(written <= byteLimit);
    auto afterwards = contents(playground.install);
    afterwards.removeIf(
        [](auto entry) { return entry.key().contains(QStringLiteral("/.staging/")); });
    FUZZ_CHECK(afterwards == installed);
    FUZZ_CHECK(QDir(playground.root.path()).entryList(QDir::AllEntries) == neighbours);
    QDir(playground.staging).removeRecursively();
    return 0;
}
