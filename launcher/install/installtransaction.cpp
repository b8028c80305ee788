#include "install/installtransaction.h"

#include "constants.h"
#include "deskfiles.h"
#include "install/fileoperations.h"
#include "logcategories.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>

namespace {

using Change = InstallJournal::Change;

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

QString pendingLauncherName()
{
    return Constants::launcherFileName + QStringLiteral(".tmp");
}

} // namespace

InstallTransaction::InstallTransaction(const QString &installFolder)
    : m_installFolder(installFolder)
    , m_helperFolder(installFolder + QStringLiteral("/.tova-install-%1").arg(
                         QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')))
    , m_journal(installFolder)
{}

InstallTransaction::~InstallTransaction()
{
    if (m_committed || !m_recorded)
        return;
    qCWarning(installLog, "Rolling back the installation in %s", qUtf8Printable(m_installFolder));
    m_journal.rollBack();
}

bool InstallTransaction::install(const QString &stagingFolder, const Progress &progress,
                                 const QStringList &removedFiles)
{
    m_progress = progress;
    if (!InstallJournal::resolveEarlier(m_installFolder)) {
        qCWarning(installLog, "An earlier installation in %s is not undone yet; nothing is "
                              "installed until it is",
                  qUtf8Printable(m_installFolder));
        return false;
    }
    if (!plan(stagingFolder, m_installFolder) || !planRemovals(removedFiles))
        return false;
    planStaleLauncherRemoval();
    m_total = 2 * int(std::count_if(m_items.cbegin(), m_items.cend(),
                                    [](const Item &item) { return !item.folder; }));
    const InstallJournal::Step helper{Change::HelperFolder, m_helperFolder, QString(), {}};
    if (!flushStaged())
        return false;
    m_recorded = true; // from here on a failure has something to put back
    if (!m_journal.record(QList<InstallJournal::Step>{helper} + m_steps)
        || !QDir().mkdir(m_helperFolder))
        return false;
    if (!setAsideAll() || !moveIn() || !arrivedWhole() || !flushTargetFolders())
        return false;
    qCInfo(installLog, "Installed %d files into %s", m_total / 2, qUtf8Printable(m_installFolder));
    m_committed = true;
    m_journal.commit();
    return true;
}

// Folders before what they hold, so the move can create each one before filling it.
bool InstallTransaction::plan(const QString &stagingFolder, const QString &targetFolder)
{
    const QFileInfoList entries = QDir(stagingFolder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = targetFolder + QLatin1Char('/') + entry.fileName();
        if (isDeskOwned(target)) {
            qCWarning(installLog, "The package's %s is left out: the desk's own stays",
                      qUtf8Printable(entry.fileName()));
            continue;
        }
        const bool folder = isRealFolder(entry);
        if (!planItem(entry.filePath(), target, folder)
            || (folder && !plan(entry.filePath(), target)))
            return false;
    }
    return true;
}

bool InstallTransaction::planItem(const QString &staged, const QString &target, bool folder)
{
    const QFileInfo existing(target);
    const bool present = FileOperations::isPresent(target);
    if (present && isRealFolder(existing) != folder) {
        qCWarning(installLog, "%s is in the way of the package", qUtf8Printable(target));
        return false;
    }
    const FileFingerprint print = folder ? FileFingerprint() : FileFingerprint::of(staged);
    m_items.append({staged, target, folder, print});
    if (folder && !present)
        m_steps.append({Change::AddedFolder, target, QString(), {}});
    else if (!folder && !present)
        m_steps.append({Change::AddedFile, target, QString(), print});
    else if (!folder)
        m_steps.append({Change::ReplacedFile, target, nextKeptFile(), print});
    return true;
}

// Each path must stay inside the installation folder whatever its dots, and the running
// launcher stays: a release without it could never be upgraded again.
bool InstallTransaction::planRemovals(const QStringList &removedFiles)
{
    const QString inside = QDir::cleanPath(m_installFolder) + QLatin1Char('/');
    for (const QString &relative : removedFiles) {
        const QString target = QDir::cleanPath(inside + relative);
        if (QDir::isAbsolutePath(relative) || !target.startsWith(inside) || isLauncher(target)) {
            qCWarning(installLog, "%s may not be removed", qUtf8Printable(relative));
            return false;
        }
        if (isDeskOwned(target))
            continue; // the desk's, not the release's to remove
        if (!planRemoval(target))
            return false;
    }
    return true;
}

bool InstallTransaction::isDeskOwned(const QString &target) const
{
    return DeskFiles::isDeskOwned(QDir(m_installFolder).relativeFilePath(target));
}

// The file is moved aside like a replaced one; with nothing there, there is nothing to do.
bool InstallTransaction::planRemoval(const QString &target)
{
    const auto brings = [&target](const Item &item) { return item.target == target; };
    if (isRealFolder(QFileInfo(target))
        || std::any_of(m_items.cbegin(), m_items.cend(), brings)) {
        qCWarning(installLog, "%s cannot be removed", qUtf8Printable(target));
        return false;
    }
    const auto removes = [&target](const InstallJournal::Step &step) {
        return step.change == Change::RemovedFile && step.path == target;
    };
    if (FileOperations::isPresent(target)
        && std::none_of(m_steps.cbegin(), m_steps.cend(), removes))
        m_steps.append({Change::RemovedFile, target, nextKeptFile(), {}});
    return true;
}

// A new launcher in place makes one left pending by an earlier upgrade stale: the next start
// would put that older one in its place.
void InstallTransaction::planStaleLauncherRemoval()
{
    const QString pending = m_installFolder + QLatin1Char('/') + pendingLauncherName();
    const auto bringsLauncher = [this](const Item &item) { return isLauncher(item.target); };
    const auto bringsPending = [&pending](const Item &item) { return item.target == pending; };
    if (std::none_of(m_items.cbegin(), m_items.cend(), bringsLauncher)
        || std::any_of(m_items.cbegin(), m_items.cend(), bringsPending)
        || !QFileInfo(pending).isFile())
        return;
    planRemoval(pending);
}

// The running launcher's path, in any case where the file system ignores case.
bool InstallTransaction::isLauncher(const QString &path) const
{
    const QFileInfo info(path);
    return info.path() == m_installFolder && FileOperations::isLauncherFileName(info.fileName());
}

QString InstallTransaction::nextKeptFile()
{
    return m_helperFolder + QLatin1Char('/') + QString::number(m_steps.size());
}

// Once renamed into place the new files must already be on the disk: a power cut after the
// old ones are deleted must not leave empty program files. All at once, which costs a fraction
// of one after the other.
bool InstallTransaction::flushStaged()
{
    QStringList files;
    for (const Item &item : std::as_const(m_items)) {
        if (!item.folder)
            files << item.staged;
    }
    return FileOperations::flushFiles(files, [this] { advance(); });
}

// Windows lets a running program's file be renamed, not deleted, so even the running launcher
// goes aside. Should that be refused, the installation fails: an old launcher must never run on
// the new release's libraries.
bool InstallTransaction::setAsideAll()
{
    for (const InstallJournal::Step &step : std::as_const(m_steps)) {
        if (step.change != Change::ReplacedFile && step.change != Change::RemovedFile)
            continue;
        InstallJournal::reachStep();
        if (!FileOperations::rename(step.path, step.keptFile)) {
            qCWarning(installLog, "Could not move %s aside", qUtf8Printable(step.path));
            return false;
        }
        if (isLauncher(step.path))
            qCInfo(installLog, "Replacing %s by the new launcher", qUtf8Printable(step.path));
    }
    return true;
}

bool InstallTransaction::moveIn()
{
    for (const Item &item : std::as_const(m_items)) {
        InstallJournal::reachStep();
        if (item.folder) {
            if (!QFileInfo(item.target).isDir() && !QDir().mkdir(item.target))
                return false;
            continue;
        }
        if (!FileOperations::rename(item.staged, item.target)) {
            qCWarning(installLog, "Could not move %s into place", qUtf8Printable(item.target));
            return false;
        }
        advance();
    }
    return true;
}

// Each rename reported success; what counts is that the file in place is the one unpacked.
bool InstallTransaction::arrivedWhole() const
{
    for (const Item &item : m_items) {
        if (!item.folder && item.print.isValid()
            && FileFingerprint::of(item.target) != item.print) {
            qCWarning(installLog, "%s did not arrive whole", qUtf8Printable(item.target));
            return false;
        }
    }
    return true;
}

// The renames are entries of the folders they went into; those must reach the disk too.
bool InstallTransaction::flushTargetFolders() const
{
    QSet<QString> folders{m_installFolder, m_helperFolder};
    for (const Item &item : m_items)
        folders.insert(QFileInfo(item.target).path());
    for (const QString &folder : std::as_const(folders)) {
        if (!FileOperations::flushFolder(folder))
            return false;
    }
    return true;
}

void InstallTransaction::advance()
{
    ++m_done;
    if (m_progress)
        m_progress(m_done, m_total);
}
