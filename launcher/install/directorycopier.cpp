#include "install/directorycopier.h"

#include "constants.h"
#include "install/fileoperations.h"
#include "install/installtransaction.h"

#include <QDir>
#include <QFileInfo>

DirectoryCopier::DirectoryCopier(InstallTransaction &transaction, const QString &installFolder)
    : m_transaction(transaction)
    , m_installFolder(installFolder)
{}

// Extraction never marks files hidden, so hidden entries are dot-files on Unix only; they are
// copied so that a package installs the same files on every system.
bool DirectoryCopier::copyDirectory(const QString &source, const QString &target,
                                    bool overwrite) const
{
    if (!QFileInfo::exists(target) && !m_transaction.makeFolder(target))
        return false;
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        bool copied = false;
        if (name == Constants::launcherFileName)
            copied = copyFile(entry.filePath(),
                              m_installFolder + QLatin1Char('/') + name + QStringLiteral(".tmp"),
                              true);
        else if (entry.isDir())
            copied = copyDirectory(entry.filePath(), target + QLatin1Char('/') + name, overwrite);
        else
            copied = copyFile(entry.filePath(), target + QLatin1Char('/') + name, overwrite);
        if (!copied)
            return false;
    }
    return true;
}

// A folder in the way is not replaced by a file: the copy fails.
bool DirectoryCopier::copyFile(const QString &source, const QString &target,
                               bool overwrite) const
{
    const QFileInfo existing(target);
    bool noted = true;
    if (!existing.exists() && !existing.isSymLink())
        noted = m_transaction.expectFile(target);
    else if (overwrite && !existing.isDir())
        noted = m_transaction.setAside(target);
    return noted && FileOperations::copyFile(source, target);
}
