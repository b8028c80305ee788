#include "install/zipunpacker.h"

#include "install/fileoperations.h"
#include "portablefilename.h"
#include "platform.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cstdio>

namespace ZipUnpacker {

namespace {

enum class EntryResult { Written, Skipped, Failed };

// Room left for the log, the settings and the files the user works on.
constexpr qint64 diskMargin = 64 * 1024 * 1024;
constexpr quint32 unixFileTypeMask = 0170000;
constexpr quint32 unixRegularFile = 0100000;

// How far a name segment goes down. Windows drops trailing dots and blanks from a name, so a
// segment of dots and blanks is "." or ".." there: ". ." and "... " climb like "..".
int depthStep(const QString &segment)
{
    static const QRegularExpression dotsAndBlanks(QStringLiteral("^[. ]*$"));
    if (!dotsAndBlanks.match(segment).hasMatch())
        return 1;
    return segment.contains(QLatin1String("..")) ? -1 : 0;
}

bool hasOnlySafeEntries(const QuaZip &zip)
{
    const QStringList names = zip.getFileNameList();
    // The list comes back empty when an entry of the directory cannot be read, while the
    // entries before it still can: such a package is refused whole.
    if (zip.getZipError() != UNZ_OK) {
        qDebug("The package's list of entries cannot be read");
        return false;
    }
    for (const QString &name : names) {
        if (!isSafeEntryName(name)) {
            qDebug("Refused package entry outside the target: %s", qUtf8Printable(name));
            return false;
        }
    }
    return true;
}

// Archives made on Unix record the mode in the high half of the external attributes; others
// leave it 0. Only plain files take it over, so a link entry never becomes an executable. The
// installation's programs must run also from an archive that records no such mode.
void applyUnixMode(const QuaZip &zip, QFile &file)
{
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info))
        return;
    const quint32 mode = info.externalAttr >> 16;
    if (mode != 0 && (mode & unixFileTypeMask) == unixRegularFile)
        file.setPermissions(info.getPermissions());
    else if (tova::platform::isInstallationProgram(file.fileName().toStdString()))
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                            | QFileDevice::ExeOther);
}

qint64 declaredSize(const QuaZip &zip)
{
    QuaZipFileInfo64 info;
    return zip.getCurrentFileInfo(&info) ? qint64(info.uncompressedSize) : 0;
}

// A small package must not fill the disk: the copy stops as soon as the entry gives more than
// it declared or the package more than the disk can spare.
bool copyBounded(QuaZipFile &entry, QFile &file, qint64 declared, qint64 &remaining)
{
    char buffer[64 * 1024];
    qint64 written = 0;
    qint64 got = 0;
    while ((got = entry.read(buffer, sizeof buffer)) > 0) {
        written += got;
        remaining -= got;
        if (written > declared || remaining < 0) {
            qDebug("Package entry larger than declared or than the free space: %s",
                   qUtf8Printable(entry.getActualFileName()));
            return false;
        }
        if (file.write(buffer, got) != got)
            return false;
    }
    return got == 0 && file.flush();
}

EntryResult extractCurrentEntry(QuaZip &zip, const QString &target, qint64 &remaining)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return EntryResult::Failed;
    const QString name = zip.getCurrentFileName();
    if (!isSafeEntryName(name)) {
        entry.close();
        return EntryResult::Failed;
    }
    const QString path = target + name;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        entry.close();
        return EntryResult::Failed;
    }
    std::printf("Processing..... %s\n", name.toLocal8Bit().constData());
    if (name.endsWith(QLatin1Char('/'))) {
        entry.close();
        return EntryResult::Skipped; // a folder entry only creates its folder
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug("Package entry cannot be written: %s", qUtf8Printable(name));
        entry.close();
        return EntryResult::Failed;
    }
    const bool copied = copyBounded(entry, file, declaredSize(zip), remaining);
    file.close();
    entry.close(); // checks the content against the recorded checksum
    if (!copied || entry.getZipError() != UNZ_OK)
        return EntryResult::Failed;
    applyUnixMode(zip, file);
    return EntryResult::Written;
}

bool extractAllEntries(QuaZip &zip, const QString &target, qint64 byteLimit,
                       const Progress &progress)
{
    bool written = false;
    qint64 remaining = byteLimit;
    const int total = zip.getEntriesCount();
    int done = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        const EntryResult result = extractCurrentEntry(zip, target, remaining);
        if (result == EntryResult::Failed)
            return false;
        written = written || result == EntryResult::Written;
        if (progress)
            progress(++done, total);
    }
    return written;
}

} // namespace

bool unzipPackage(const QString &archive, const QString &folder, qint64 byteLimit,
                  const Progress &progress)
{
    if (!FileOperations::isExistingFile(archive)) {
        qDebug("The source file does not exist!\n");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        qDebug("Make the target path error!\n");
        return false;
    }
    QString target = QDir(folder).absolutePath();
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    const bool ok = extractZipEntries(archive, target, byteLimit, progress);
    qDebug(ok ? "Unzip file Success!\n" : "Unzip file failed!\n");
    return ok;
}

bool extractZipEntries(const QString &archive, const QString &target, qint64 byteLimit,
                       const Progress &progress)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const bool ok = hasOnlySafeEntries(zip) && extractAllEntries(zip, target, byteLimit, progress);
    zip.close();
    return ok;
}

qint64 byteLimitFor(const QString &folder)
{
    return qMax<qint64>(0, QStorageInfo(folder).bytesAvailable() - diskMargin);
}

bool isSafeEntryName(const QString &name)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    static const QRegularExpression rootOrDrive(QStringLiteral("^([/\\\\]|[A-Za-z]:)"));
    if (rootOrDrive.match(name).hasMatch())
        return false;
    int depth = 0;
    for (const QString &segment : name.split(separators)) {
        const int step = depthStep(segment);
        depth += step;
        if (depth < 0 || (step > 0 && !isPortableFileName(segment)))
            return false;
    }
    return true;
}

} // namespace ZipUnpacker
