#include "install/packageinstaller.h"

#include "install/argumentquoting.h"
#include "constants.h"
#include "platform.h"
#include "install/directorycopier.h"
#include "install/fileoperations.h"
#include "install/installtransaction.h"
#include "install/zipunpacker.h"
#include "logcategories.h"
#include "plainfilename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Only a new launcher at the top of the package replaces the running one; it must never be
// moved over it.
bool renameNewLauncher(const QString &unpackFolder)
{
    const QStringList names = QDir(unpackFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        if (FileOperations::isLauncherFileName(name))
            return FileOperations::rename(unpackFolder + QLatin1Char('/') + name,
                                          unpackFolder + QLatin1Char('/')
                                              + Constants::launcherFileName
                                              + QStringLiteral(".tmp"));
    }
    return true;
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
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
    return Format::Unknown;
}

bool PackageInstaller::installUpgrade(const QString &packageFileName) const
{
    qCInfo(installLog, "Installing %s into %s", qUtf8Printable(packageFileName),
           qUtf8Printable(m_installFolder));
    bool installed = false;
    switch (packageFormat(packageFileName)) {
    case Format::Zip:
        installed = installZipPackage(packageFileName);
        break;
    case Format::SevenZip:
        installed = install7zPackage(packageFileName);
        break;
    case Format::Unknown:
        return false;
    }
    if (!installed)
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

// The unpack folder stays after a failure and is emptied after success. What an earlier failed
// try left in it is cleared first, so that only this package's files are installed.
bool PackageInstaller::installZipPackage(const QString &packageFileName) const
{
    const qsizetype dot = packageFileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || !isPlainFileName(packageFileName))
        return false;
    const QString unpackFolder = m_tempFolder + QLatin1Char('/') + packageFileName.left(dot);
    qCInfo(installLog, "Route: unzip into %s, then copy", qUtf8Printable(unpackFolder));
    FileOperations::clearDirectory(unpackFolder);
    if (!ZipUnpacker::unzipPackage(m_tempFolder + QLatin1Char('/') + packageFileName,
                                   unpackFolder, ZipUnpacker::byteLimitFor(m_installFolder)))
        return false;
    InstallTransaction transaction(m_installFolder);
    if (!DirectoryCopier(transaction, m_installFolder)
             .copyDirectory(unpackFolder, m_installFolder, true))
        return false;
    transaction.commit();
    FileOperations::clearDirectory(unpackFolder);
    return true;
}

// 7-Zip unpacks into "ut" of the installation folder, from where everything is moved up. The
// folder stays, empty, after success; after a failure it is cleared.
bool PackageInstaller::install7zPackage(const QString &packageFileName) const
{
    if (!isPlainFileName(packageFileName))
        return false;
    const QString unpackFolder = m_installFolder + QStringLiteral("/ut");
    qCInfo(installLog, "Route: 7-Zip into %s, then move", qUtf8Printable(unpackFolder));
    FileOperations::clearDirectory(QDir::toNativeSeparators(unpackFolder));
    const bool installed = extractWith7Zip(m_tempFolder + QLatin1Char('/') + packageFileName)
                           && renameNewLauncher(unpackFolder) && moveUnpacked(unpackFolder);
    if (!installed)
        FileOperations::clearDirectory(QDir::toNativeSeparators(unpackFolder));
    return installed;
}

void PackageInstaller::runInstaller(const QString &packageFileName) const
{
    qCInfo(installLog, "Opening the full installer %s", qUtf8Printable(packageFileName));
    if (isPlainFileName(packageFileName))
        tova::platform::shellOpen(utf8(m_tempFolder + QLatin1Char('/') + packageFileName),
                                  std::string(), std::string());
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

bool PackageInstaller::moveUnpacked(const QString &unpackFolder) const
{
    const QString contents = QDir::toNativeSeparators(unpackFolder + QStringLiteral("/*"));
    InstallTransaction transaction(m_installFolder);
    if (!transaction.prepareMove(unpackFolder, m_installFolder)
        || !FileOperations::shellMove(contents, QDir::toNativeSeparators(m_installFolder)))
        return false;
    transaction.commit();
    return true;
}
