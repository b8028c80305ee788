#include "install/packageinstaller.h"

#include "install/argumentquoting.h"
#include "constants.h"
#include "platform.h"
#include "install/fileoperations.h"
#include "install/installtransaction.h"
#include "install/stagedclientversion.h"
#include "install/zipunpacker.h"
#include "logcategories.h"
#include "ownfile.h"
#include "plainfilename.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>

#include "deltaapplier.h"
#include "deltafile.h"

namespace {

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// A ZIP package or a delta may carry the launcher at any depth, a 7z package at its top only,
// and each in any case, as Windows would take it; it always replaces the one at the top. With
// several, the last in name order wins, as it would when each overwrote the one before.
enum class Depth { Any, Top };
bool bringLaunchersToTop(const QString &stagingFolder, Depth depth = Depth::Any)
{
    QStringList launchers;
    QDirIterator entries(stagingFolder, QDir::Files | QDir::Hidden | QDir::System,
                         depth == Depth::Any ? QDirIterator::Subdirectories
                                             : QDirIterator::NoIteratorFlags);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (FileOperations::isLauncherFileName(entries.fileName()))
            launchers << path;
    }
    launchers.sort(Qt::CaseInsensitive);
    const QString top = stagingFolder + QLatin1Char('/') + Constants::launcherFileName;
    for (const QString &launcher : std::as_const(launchers)) {
        if (launcher == top)
            continue;
        if (!FileOperations::removeFile(top) || !FileOperations::rename(launcher, top))
            return false;
    }
    return true;
}

// A fresh folder inside the installation, so every file goes into place by a rename on the same
// volume and only those who may write the installation can plant files in it: on POSIX only
// this user may enter it; Windows gives it the installation folder's permissions. It goes
// afterwards; one left by a killed installation goes at the next start.
std::unique_ptr<QTemporaryDir> makeStagingFolder(const QString &installFolder)
{
    auto staging = std::make_unique<QTemporaryDir>(installFolder
                                                   + QStringLiteral("/.tova-unpack-XXXXXX"));
    if (staging->isValid())
        return staging;
    qCWarning(installLog, "No unpack folder in %s: %s", qUtf8Printable(installFolder),
              qUtf8Printable(staging->errorString()));
    return nullptr;
}

} // namespace

PackageInstaller::PackageInstaller()
    : PackageInstaller(QDir::tempPath(), QDir::currentPath())
{}

PackageInstaller::PackageInstaller(const QString &tempFolder, const QString &installFolder)
    : m_tempFolder(tempFolder)
    , m_installFolder(installFolder)
{}

PackageInstaller::Format PackageInstaller::packageFormat(const QString &packageFileName)
{
    if (!isPlainFileName(packageFileName))
        return Format::Unknown;
    if (packageFileName.endsWith(QLatin1String(".zip"), Qt::CaseSensitive))
        return Format::Zip;
    if (packageFileName.endsWith(QLatin1String(".7z"), Qt::CaseSensitive))
        return Format::SevenZip;
    if (packageFileName.endsWith(QLatin1String(".delta"), Qt::CaseSensitive))
        return Format::Delta;
    return Format::Unknown;
}

bool PackageInstaller::installUpgrade(const QString &packageFileName) const
{
    qCInfo(installLog, "Installing %s into %s", qUtf8Printable(packageFileName),
           qUtf8Printable(m_installFolder));
    const Format format = packageFormat(packageFileName);
    if (format == Format::Unknown)
        return false;
    const tova::platform::FolderLock lock(utf8(m_installFolder));
    if (!lock.isHeld()) {
        qCWarning(installLog, "Another launcher is installing into %s; the package stays",
                  qUtf8Printable(m_installFolder));
        return false;
    }
    // Another user of a shared temporary folder must not change the package between its check
    // and its unpacking: only a package of this user's that no one else may write is taken,
    // read once into a private folder, and installed from there.
    const std::unique_ptr<QTemporaryDir> privateFolder = makeStagingFolder(m_installFolder);
    const QString privateCopy = privateFolder ? privateFolder->filePath(packageFileName)
                                              : QString();
    bool installed = false;
    if (!privateFolder
        || !OwnFile::copy(m_tempFolder + QLatin1Char('/') + packageFileName, privateCopy)) {
        qCWarning(installLog, "%s is not this user's own, or it could not be copied",
                  qUtf8Printable(packageFileName));
    } else {
        PackageInstaller fromCopy(*this);
        fromCopy.m_tempFolder = privateFolder->path();
        installed = format == Format::Zip        ? fromCopy.installZipPackage(packageFileName)
                    : format == Format::SevenZip ? fromCopy.install7zPackage(packageFileName)
                                                 : fromCopy.installDeltaPackage(packageFileName);
    }
    if (!installed || format == Format::Delta)
        discardPackage(packageFileName);
    return installed;
}

// A package left in the temporary folder would be installed again, unasked, at every sign-in.
void PackageInstaller::discardPackage(const QString &packageFileName) const
{
    const QString package = m_tempFolder + QLatin1Char('/') + packageFileName;
    QFile::remove(package);
    QFile::remove(package + QStringLiteral(".sig"));
}

// The package is unpacked into a private staging folder inside the installation.
bool PackageInstaller::installZipPackage(const QString &packageFileName) const
{
    const qsizetype dot = packageFileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || !isPlainFileName(packageFileName))
        return false;
    const std::unique_ptr<QTemporaryDir> staging = makeStagingFolder(m_installFolder);
    if (!staging)
        return false;
    qCInfo(installLog, "Route: unzip into %s, then move", qUtf8Printable(staging->path()));
    return ZipUnpacker::unzipPackage(m_tempFolder + QLatin1Char('/') + packageFileName,
                                     staging->path(), ZipUnpacker::byteLimitFor(m_installFolder),
                                     m_progress)
           && bringLaunchersToTop(staging->path()) && commit(staging->path());
}

// 7-Zip unpacks into "ut" of the installation folder, from where everything goes into place;
// only a launcher at the top of the package replaces the running one. The folder stays, empty.
bool PackageInstaller::install7zPackage(const QString &packageFileName) const
{
    if (!isPlainFileName(packageFileName))
        return false;
    const QString unpackFolder = m_installFolder + QStringLiteral("/ut");
    qCInfo(installLog, "Route: 7-Zip into %s, then move", qUtf8Printable(unpackFolder));
    FileOperations::clearDirectory(unpackFolder);
    const bool installed = extractWith7Zip(m_tempFolder + QLatin1Char('/') + packageFileName)
                           && bringLaunchersToTop(unpackFolder, Depth::Top)
                           && commit(unpackFolder);
    FileOperations::clearDirectory(unpackFolder);
    return installed;
}

// Like a ZIP package's files, the delta's results are made in a private staging folder; the
// delta checks every installed file it starts from and every file it makes before anything
// goes into place.
bool PackageInstaller::installDeltaPackage(const QString &packageFileName) const
{
    if (!isPlainFileName(packageFileName))
        return false;
    const std::unique_ptr<QTemporaryDir> staging = makeStagingFolder(m_installFolder);
    if (!staging)
        return false;
    qCInfo(installLog, "Route: delta into %s, then move", qUtf8Printable(staging->path()));
    const Delta::Applied applied = Delta::apply(
        m_tempFolder + QLatin1Char('/') + packageFileName, m_installFolder, staging->path(),
        ZipUnpacker::byteLimitFor(m_installFolder));
    if (!applied.ok()) {
        qCWarning(installLog, "The delta does not apply: %s", qUtf8Printable(applied.error));
        return false;
    }
    return bringLaunchersToTop(staging->path()) && commit(staging->path(), applied.removed);
}

bool PackageInstaller::commit(const QString &stagingFolder, const QStringList &removed) const
{
    if (!m_upgradeVersion.isEmpty()
        && !StagedClientVersion::matches(stagingFolder, m_installFolder, m_upgradeVersion))
        return false;
    return InstallTransaction(m_installFolder).install(stagingFolder, m_progress, removed);
}

void PackageInstaller::setUpgradeVersion(const QString &version)
{
    m_upgradeVersion = version;
}

void PackageInstaller::runInstaller(const QString &packageFileName) const
{
    qCInfo(installLog, "Opening the full installer %s", qUtf8Printable(packageFileName));
    if (!isPlainFileName(packageFileName))
        return;
    tova::platform::shellOpen(utf8(m_tempFolder + QLatin1Char('/') + packageFileName),
                              std::string(), std::string());
}

void PackageInstaller::discardSpentDeltas() const
{
    const QFileInfoList deltas = QDir(m_tempFolder).entryInfoList(
        {QStringLiteral("*.delta")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &delta : deltas) {
        QFile file(delta.filePath());
        if (!OwnFile::openForReading(file)
            || file.read(Delta::magicSize) != QByteArray(Delta::magic, Delta::magicSize))
            continue;
        file.close();
        qCInfo(installLog, "Removing the spent delta %s", qUtf8Printable(delta.fileName()));
        discardPackage(delta.fileName());
    }
}

void PackageInstaller::setProgress(Progress progress)
{
    m_progress = std::move(progress);
}

// A tool that is missing or reports an error leaves nothing that may be installed; status 1
// only reports warnings. It runs hidden, so it must never ask: yes to everything, existing files
// overwritten (a leftover, or two names that differ only in case), no progress display; and one
// that still hangs is ended.
bool PackageInstaller::extractWith7Zip(const QString &package) const
{
    const QString sevenZip = QDir::toNativeSeparators(m_installFolder + QStringLiteral("/7z.exe"));
    const QString parameters = QStringLiteral("x %1 -out -y -aoa -bd")
                                   .arg(ArgumentQuoting::quote(QDir::toNativeSeparators(package)));
    const int status = tova::platform::runAndWait(
        utf8(sevenZip), utf8(parameters), utf8(QDir::toNativeSeparators(m_installFolder)),
        m_extractionLimit, tova::platform::WindowMode::Hidden);
    return status == 0 || status == 1;
}

void PackageInstaller::setExtractionLimit(std::chrono::milliseconds limit)
{
    m_extractionLimit = limit;
}
