// Whole ZIP packages through the unpacker. After each input nothing outside the unpack folder
// was created, renamed or linked, nothing inside it is a link, and no more bytes were written
// than the limit allowed.

#include "fuzzcheck.h"
#include "install/fileoperations.h"
#include "install/zipunpacker.h"
#include "quietlog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

constexpr qint64 byteLimit = 1024 * 1024;

// Every path below root with its size and modification time, links not followed.
QStringList snapshot(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3").arg(info.filePath()).arg(info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

qint64 checkUnpacked(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        FUZZ_CHECK(!info.isSymLink());
        if (info.isFile())
            total += info.size();
    }
    return total;
}

struct Playground
{
    QTemporaryDir root;
    QString outside; // a neighbour of the unpack folder that must stay as it is
    QString archive;
    QString unpack;

    Playground()
    {
        outside = root.path() + QStringLiteral("/outside");
        archive = root.path() + QStringLiteral("/package.zip");
        unpack = root.path() + QStringLiteral("/in/unpack/");
        QDir().mkpath(outside + QStringLiteral("/deeper"));
        QDir().mkpath(unpack);
        QFile marker(outside + QStringLiteral("/Tova.exe"));
        marker.open(QIODevice::WriteOnly);
        marker.write("installed client");
    }

    // What lies outside the unpack folder, the archive not counted.
    QStringList outsideState() const
    {
        QStringList state = snapshot(root.path());
        state.removeIf([this](const QString &entry) {
            return entry.startsWith(root.path() + QStringLiteral("/in/unpack"))
                   || entry.startsWith(archive + QLatin1Char(' '));
        });
        return state;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    // The unpacker names each entry on standard output.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    static Playground playground;
    static const QStringList before = playground.outsideState();
    QFile archive(playground.archive);
    if (!archive.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || archive.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    archive.close();

    ZipUnpacker::extractZipEntries(playground.archive, playground.unpack, byteLimit);
    FUZZ_CHECK(playground.outsideState() == before);
    FUZZ_CHECK(checkUnpacked(playground.unpack) <= byteLimit);
    FileOperations::clearDirectory(playground.unpack);
    return 0;
}
