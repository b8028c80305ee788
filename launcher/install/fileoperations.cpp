#include "install/fileoperations.h"

#include "constants.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace FileOperations {

bool isLauncherFileName(const QString &name)
{
#ifdef Q_OS_WIN
    return name.compare(Constants::launcherFileName, Qt::CaseInsensitive) == 0;
#else
    return name == Constants::launcherFileName;
#endif
}

bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool copyData(QIODevice &from, QFileDevice &to)
{
    char buffer[64 * 1024];
    qint64 got = 0;
    while ((got = from.read(buffer, sizeof buffer)) > 0) {
        if (to.write(buffer, got) != got)
            return false;
    }
    return got == 0 && to.flush();
}

// Not QFile::copy: it syncs every file to disk before renaming it into place, which made
// installing a package of a few thousand files several times slower than a plain copy. A copy
// that fails half-way is removed here; the installation's transaction undoes the rest.
bool copyFile(const QString &source, const QString &target)
{
    QFile from(source);
    QFile to(target);
    if (!from.open(QIODevice::ReadOnly)
        || !to.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    if (!copyData(from, to)) {
        to.remove();
        return false;
    }
    to.setPermissions(from.permissions()); // as QFile::copy: a file system without modes is fine
    return true;
}

// Hidden entries are cleared as well, so that the folder is really empty for the next use.
void clearDirectory(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return;
    tova::platform::makeWritable(folder.toUtf8().toStdString()); // else its entries stay
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            clearDirectory(entry.filePath());
            removeFolder(entry.filePath());
        } else {
            removeFile(entry.filePath());
        }
    }
}

bool removeFile(const QString &path)
{
    tova::platform::makeWritable(path.toUtf8().toStdString());
    return QFile::remove(path);
}

bool removeFolder(const QString &path)
{
    tova::platform::makeWritable(path.toUtf8().toStdString());
    return QDir().rmdir(path);
}

bool rename(const QString &from, const QString &to)
{
    return tova::platform::renameItem(from.toUtf8().toStdString(), to.toUtf8().toStdString());
}

bool shellMove(const QString &from, const QString &to)
{
    return tova::platform::moveFiles(from.toUtf8().toStdString(), to.toUtf8().toStdString());
}

} // namespace FileOperations
