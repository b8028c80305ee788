/*
 * Packs the files of a release into a new ZIP archive, one entry at a time, copying each in pieces
 * of 1 MiB so that its size does not matter for memory. Some write errors show only when an entry
 * or the archive is closed, so the error code is read after each close.
 */
#include "fullpackage.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QFile>
#include <QFileInfo>

namespace {

bool copyInto(QFile &source, QuaZipFile &entry)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 got = 0;
    while ((got = source.read(buffer.data(), buffer.size())) > 0) {
        if (entry.write(buffer.constData(), got) != got)
            return false;
    }
    // read gives 0 at the end and -1 on failure, so a source that breaks off is not taken for a
    // complete one.
    return got == 0;
}

} // namespace

bool writeFullPackage(const Release &release, const QString &zipPath, QString *error)
{
    QFile::remove(zipPath);
    QuaZip zip(zipPath);
    // ZIP64 records only where a file needs them, so that any unpacker reads the rest.
    constexpr qint64 zip32Limit = 0xffffffffLL;
    bool large = false;
    // One file of 4294967295 bytes switches the whole archive over; the size before compression
    // counts.
    for (const QString &file : release.files)
        large = large || QFileInfo(file).size() >= zip32Limit;
    zip.setZip64Enabled(large);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate)) {
        *error = QStringLiteral("cannot write %1").arg(zipPath);
        return false;
    }
    // The map is sorted by path, so the entries are too.
    for (auto it = release.files.cbegin(); it != release.files.cend(); ++it) {
        QFile source(it.value());
        QuaZipFile entry(&zip);
        // Takes the file's time and permissions along with its name.
        const QuaZipNewInfo info(it.key(), it.value());
        if (!source.open(QIODevice::ReadOnly)
            || !entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, 9)
            || !copyInto(source, entry)) {
            *error = QStringLiteral("cannot pack %1 into %2").arg(it.key(), zipPath);
            return false;
        }
        entry.close();
        if (entry.getZipError() != ZIP_OK) {
            *error = QStringLiteral("cannot pack %1 into %2").arg(it.key(), zipPath);
            return false;
        }
    }
    // Writes the central directory, without which the archive cannot be read.
    zip.close();
    if (zip.getZipError() != ZIP_OK) {
        *error = QStringLiteral("cannot finish %1").arg(zipPath);
        return false;
    }
    return true;
}
