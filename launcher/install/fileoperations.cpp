#include "install/fileoperations.h"

#include "constants.h"
#include "platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace FileOperations {

namespace {

constexpr int busyPauseMs = 50;

std::function<bool(Operation, const QString &)> &observer()
{
    static std::function<bool(Operation, const QString &)> current;
    return current;
}

bool allowed(Operation operation, const QString &path)
{
    return !observer() || observer()(operation, path);
}

std::string utf8(const QString &path)
{
    return path.toUtf8().toStdString();
}

// A scanner or indexer may hold a file it just saw for a moment; a deletion that fails is
// tried again for as long as a rename would wait, unless it is to be tried once.
bool removeWhileBusy(const QString &path, WhenBusy whenBusy,
                     const std::function<bool()> &remove)
{
    QDeadlineTimer patience(whenBusy == WhenBusy::Wait
                                ? int(tova::platform::busyFilePatience.count())
                                : 0);
    for (;;) {
        if (!isPresent(path) || (allowed(Operation::Remove, path) && remove()))
            return true;
        if (patience.hasExpired())
            return false;
        QThread::msleep(busyPauseMs);
    }
}

// Windows flushes only through a handle open for writing, which a read-only file (as 7-Zip
// restores them) refuses until the attribute is cleared.
bool flushWritable(const std::string &path)
{
    return tova::platform::flushFile(path)
           || (tova::platform::makeWritable(path) && tova::platform::flushFile(path));
}

} // namespace

bool isLauncherFileName(const QString &name)
{
    return name.compare(Constants::launcherFileName, Qt::CaseInsensitive) == 0;
}

bool isExistingFile(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Hidden entries are cleared as well, so that the folder is really empty for the next use.
void clearDirectory(const QString &folder, WhenBusy whenBusy)
{
    if (!QFileInfo(folder).isDir())
        return;
    tova::platform::makeWritable(utf8(folder)); // else its entries stay
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink()) {
            clearDirectory(entry.filePath(), whenBusy);
            removeFolder(entry.filePath());
        } else {
            removeFile(entry.filePath(), whenBusy);
        }
    }
}

bool removeFile(const QString &path, WhenBusy whenBusy)
{
    return removeWhileBusy(path, whenBusy, [&] {
        tova::platform::makeWritable(utf8(path));
        return QFile::remove(path);
    });
}

// A folder that is not empty is no busy file: it is not waited for.
bool removeFolder(const QString &path)
{
    if (!allowed(Operation::Remove, path))
        return false;
    tova::platform::makeWritable(utf8(path));
    return QDir().rmdir(path) || !isPresent(path);
}

bool removeTree(const QString &path, WhenBusy whenBusy)
{
    if (!QFileInfo(path).isDir() || QFileInfo(path).isSymLink())
        return removeFile(path, whenBusy);
    clearDirectory(path, whenBusy);
    return removeFolder(path);
}

bool rename(const QString &from, const QString &to)
{
    return allowed(Operation::Rename, from) && tova::platform::renameItem(utf8(from), utf8(to));
}

bool flushFile(const QString &path)
{
    return allowed(Operation::FlushFile, path) && flushWritable(utf8(path));
}

// Whatever the system refused of the batch goes one by one, read-only files made writable.
bool flushFiles(const QStringList &paths, const std::function<void()> &flushed)
{
    std::vector<std::string> files;
    for (const QString &path : paths) {
        if (!allowed(Operation::FlushFile, path))
            return false;
        files.push_back(utf8(path));
    }
    for (const std::string &refused : tova::platform::flushFiles(files, flushed)) {
        if (!flushWritable(refused))
            return false;
        if (flushed)
            flushed();
    }
    return true;
}

bool flushFolder(const QString &path)
{
    return allowed(Operation::FlushFolder, path) && tova::platform::flushFolder(utf8(path));
}

void setObserver(std::function<bool(Operation, const QString &)> observer)
{
    FileOperations::observer() = std::move(observer);
}

} // namespace FileOperations
