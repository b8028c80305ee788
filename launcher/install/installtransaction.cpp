#include "install/installtransaction.h"

#include "install/fileoperations.h"
#include "logcategories.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// A dangling link exists as well: it occupies the name.
bool isPresent(const QFileInfo &info)
{
    return info.exists() || info.isSymLink();
}

bool isRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

} // namespace

InstallTransaction::InstallTransaction(const QString &installFolder)
    : m_installFolder(installFolder)
    , m_journal(installFolder)
{}

InstallTransaction::~InstallTransaction()
{
    if (m_committed)
        return;
    qCWarning(installLog, "Rolling back the installation in %s", qUtf8Printable(m_installFolder));
    m_journal.rollBack();
}

bool InstallTransaction::makeFolder(const QString &path)
{
    return expectFolder(path) && QDir().mkdir(path);
}

// Kept files stay in the installation folder's file system, so setting aside and putting back
// are renames that cannot fail half-way, and a program in use can still be replaced.
bool InstallTransaction::setAside(const QString &path)
{
    if (m_helperFolder.isEmpty() && !makeHelperFolder())
        return false;
    const QString kept = m_helperFolder + QLatin1Char('/') + QString::number(m_keptCount++);
    return m_journal.record({InstallJournal::Change::ReplacedFile, path, kept})
           && FileOperations::rename(path, kept);
}

// Its name is noted before it is made, so it can only be left behind empty, and then the next
// start removes it.
bool InstallTransaction::makeHelperFolder()
{
    const QString name = QStringLiteral(".tova-install-%1")
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = m_installFolder + QLatin1Char('/') + name;
    if (isPresent(QFileInfo(path))
        || !m_journal.record({InstallJournal::Change::HelperFolder, path, QString()})
        || !QDir().mkdir(path))
        return false;
    m_helperFolder = path;
    return true;
}

bool InstallTransaction::expectFile(const QString &path)
{
    return m_journal.record({InstallJournal::Change::AddedFile, path, QString()});
}

bool InstallTransaction::expectFolder(const QString &path)
{
    return m_journal.record({InstallJournal::Change::AddedFolder, path, QString()});
}

// A file cannot replace a folder nor a folder a file: those items make the move fail, which
// puts everything back.
bool InstallTransaction::prepareMove(const QString &sourceFolder, const QString &targetFolder)
{
    const QFileInfoList items = QDir(sourceFolder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &item : items) {
        const QString target = targetFolder + QLatin1Char('/') + item.fileName();
        const QFileInfo existing(target);
        if (isRealFolder(item)) {
            if (!isPresent(existing) && !expectFolder(target))
                return false;
            if ((!isPresent(existing) || isRealFolder(existing))
                && !prepareMove(item.filePath(), target))
                return false;
        } else if (!isPresent(existing)) {
            if (!expectFile(target))
                return false;
        } else if (!existing.isDir() && !setAside(target)) {
            return false;
        }
    }
    return true;
}

void InstallTransaction::commit()
{
    qCInfo(installLog, "Installed into %s", qUtf8Printable(m_installFolder));
    m_committed = true;
    m_journal.commit();
}
