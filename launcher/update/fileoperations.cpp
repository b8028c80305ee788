#include "update/fileoperations.h"

#include "platform.h"

#include <QDir>
#include <QFileInfo>

namespace FileOperations {

bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// Hidden entries are cleared as well, so that the folder is really empty for the next use.
void clearDirectory(const QString &folder)
{
    QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            clearDirectory(entry.filePath());
            dir.rmdir(entry.fileName());
        } else {
            dir.remove(entry.fileName());
        }
    }
}

bool shellMove(const QString &from, const QString &to)
{
    return tova::platform::moveFiles(from.toLocal8Bit().toStdString(),
                                     to.toLocal8Bit().toStdString());
}

} // namespace FileOperations
