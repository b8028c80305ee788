#include "localstorefolders.h"

#include "logcategories.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStorageInfo>

#include <algorithm>
#include <chrono>
#include <utility>
#include <string>
#include <vector>

namespace {

const QString formerRootName = QStringLiteral("tova");
const QString rootName = QStringLiteral("Tova");
const QString logsName = QStringLiteral("logs");
const QString outboxName = QStringLiteral("crashreports");

// A second program started at the same moment waits this long for the first one's move, which
// copies up to the outbox's bound only when the folders lie on different volumes.
constexpr int turnPatienceMs = 10000;

constexpr QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System
                                     | QDir::NoDotAndDotDot;

QString joined(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

std::string native(const QString &path)
{
    return path.toUtf8().toStdString();
}

bool removeItem(const QString &path)
{
    const QFileInfo item(path);
    return item.isDir() && !item.isSymLink() ? QDir(path).removeRecursively()
                                             : QFile::remove(path);
}

// A file, or a folder with all it holds; the paths of the copied files go to copied.
bool copyItem(const QString &from, const QString &to, std::vector<std::string> &copied)
{
    if (!QFileInfo(from).isDir()) {
        if (!QFile::copy(from, to))
            return false;
        copied.push_back(native(to));
        return true;
    }
    if (!QDir().mkdir(to))
        return false;
    const QDir folder(from);
    for (const QString &name : folder.entryList(everything)) {
        if (!copyItem(folder.filePath(name), joined(to, name), copied))
            return false;
    }
    return true;
}

// Across volumes the copy is made in staging, beside the new folder, and put in place under its
// name only once it is complete and on the disk; the original goes after that. Whatever of the
// original cannot be deleted then stays behind beside its complete copy.
bool copyAcross(const QString &from, const QString &to, const QString &staging)
{
    const QString copy = joined(staging, QFileInfo(from).fileName());
    std::vector<std::string> copied;
    const bool placed = QDir().mkpath(staging) && copyItem(from, copy, copied)
                        && tova::platform::flushFiles(copied).empty()
                        && tova::platform::renameItem(native(copy), native(to),
                                                      std::chrono::milliseconds(0))
                        && tova::platform::flushFolder(native(QFileInfo(to).absolutePath()));
    if (!placed) {
        removeItem(copy);
        return false;
    }
    removeItem(from);
    return true;
}

// Within a volume a rename fails only on something held open, which waits for the next start;
// no copy is made of a file that is still being written.
bool moveItem(const QString &from, const QString &to, const QString &staging)
{
    if (tova::platform::renameItem(native(from), native(to), std::chrono::milliseconds(0)))
        return true;
    if (QStorageInfo(from) == QStorageInfo(QFileInfo(to).absolutePath()))
        return false;
    return copyAcross(from, to, staging);
}

// The names that stay in from: taken in to, or not movable now.
QStringList moveStore(const QString &from, const QString &to, const QString &staging)
{
    const QDir former(from);
    const QStringList names = former.entryList(everything);
    if (!QDir().mkpath(to))
        return names;
    QStringList kept;
    for (const QString &name : names) {
        const QString target = joined(to, name);
        if (QFileInfo::exists(target) || !moveItem(former.filePath(name), target, staging))
            kept << name;
    }
    if (kept.isEmpty())
        QDir().rmdir(from);
    return kept;
}

struct StoreMove
{
    QString from;
    QString to;
    QStringList kept;
};

QString storeRoot(const QString &home, const QString &localData)
{
    return localData.isEmpty() ? joined(home, formerRootName) : joined(localData, rootName);
}

} // namespace

LocalStoreFolders::LocalStoreFolders(const QString &home, const QString &localData)
    : m_root(QDir::cleanPath(storeRoot(home, localData)))
    , m_formerRoot(QDir::cleanPath(joined(home, formerRootName)))
{}

LocalStoreFolders LocalStoreFolders::ofUser()
{
    return LocalStoreFolders(QDir::homePath(),
                             QDir::fromNativeSeparators(
                                 QString::fromStdString(tova::platform::localDataFolder())));
}

QString LocalStoreFolders::logs() const
{
    return joined(m_root, logsName);
}

QString LocalStoreFolders::outbox() const
{
    return joined(m_root, outboxName);
}

QString LocalStoreFolders::formerLogs() const
{
    return joined(m_formerRoot, logsName);
}

QString LocalStoreFolders::formerOutbox() const
{
    return joined(m_formerRoot, outboxName);
}

void LocalStoreFolders::moveFormerFolders() const
{
    // Windows' paths are the same in any case.
    if (m_root.compare(m_formerRoot, Qt::CaseInsensitive) == 0)
        return;
    const QList<std::pair<QString, QString>> stores{{formerLogs(), logs()},
                                                    {formerOutbox(), outbox()}};
    if (std::none_of(stores.begin(), stores.end(),
                     [](const auto &store) { return QFileInfo(store.first).isDir(); }))
        return;
    if (!QDir().mkpath(m_root)) {
        qCWarning(startupLog, "Cannot create %s; the logs and crash reports in %s stay there",
                  qUtf8Printable(QDir::toNativeSeparators(m_root)),
                  qUtf8Printable(QDir::toNativeSeparators(m_formerRoot)));
        return;
    }
    QLockFile turn(joined(m_root, QStringLiteral("moving.lock")));
    turn.setStaleLockTime(0); // a holder that ended, however, leaves it free
    if (!turn.tryLock(turnPatienceMs)) {
        qCWarning(startupLog, "Another program is still moving %s; left for the next start",
                  qUtf8Printable(QDir::toNativeSeparators(m_formerRoot)));
        return;
    }
    const QString staging = joined(m_root, QStringLiteral(".moving"));
    QDir(staging).removeRecursively(); // the copy of a move that was cut short
    QList<StoreMove> moves;
    for (const auto &[from, to] : stores) {
        if (QFileInfo(from).isDir()) // else a program started with this one has moved it
            moves.append({from, to, moveStore(from, to, staging)});
    }
    QDir(staging).removeRecursively();
    turn.unlock();

    // Logged only now, so that the log file is made after its folder has moved.
    for (const StoreMove &move : std::as_const(moves)) {
        const QByteArray from = QDir::toNativeSeparators(move.from).toUtf8();
        const QByteArray to = QDir::toNativeSeparators(move.to).toUtf8();
        if (move.kept.isEmpty())
            qCInfo(startupLog, "Moved %s to %s", from.constData(), to.constData());
        else
            qCWarning(startupLog, "Kept in %s, taken in %s or in use: %s", from.constData(),
                      to.constData(), qUtf8Printable(move.kept.join(QStringLiteral(", "))));
    }
}
