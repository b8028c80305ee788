#include "install/installtransaction.h"

#include "logcategories.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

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
{}

InstallTransaction::~InstallTransaction()
{
    if (!m_committed)
        rollback();
}

bool InstallTransaction::makeFolder(const QString &path)
{
    if (!QDir().mkdir(path))
        return false;
    expectFolder(path);
    return true;
}

// Kept files stay in the installation folder's file system, so setting aside and putting back
// are renames that cannot fail half-way, and a program in use can still be replaced.
bool InstallTransaction::setAside(const QString &path)
{
    if (!m_keptFiles)
        m_keptFiles = std::make_unique<QTemporaryDir>(m_installFolder
                                                      + QStringLiteral("/.tova-install-XXXXXX"));
    if (!m_keptFiles->isValid())
        return false;
    const QString kept = m_keptFiles->filePath(QString::number(m_steps.size()));
    if (!QDir().rename(path, kept))
        return false;
    m_steps.append({Change::ReplacedFile, path, kept});
    return true;
}

void InstallTransaction::expectFile(const QString &path)
{
    m_steps.append({Change::AddedFile, path, QString()});
}

void InstallTransaction::expectFolder(const QString &path)
{
    m_steps.append({Change::AddedFolder, path, QString()});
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
            if (!isPresent(existing))
                expectFolder(target);
            if ((!isPresent(existing) || isRealFolder(existing))
                && !prepareMove(item.filePath(), target))
                return false;
        } else if (!isPresent(existing)) {
            expectFile(target);
        } else if (!existing.isDir() && !setAside(target)) {
            return false;
        }
    }
    return true;
}

void InstallTransaction::commit()
{
    qCInfo(installLog, "Installed into %s: %lld files and folders added or replaced",
           qUtf8Printable(m_installFolder), qint64(m_steps.size()));
    m_committed = true;
    m_steps.clear();
    m_keptFiles.reset();
}

void InstallTransaction::undo(const Step &step) const
{
    QDir dir;
    const bool present = isPresent(QFileInfo(step.path));
    switch (step.change) {
    case Change::AddedFolder:
        if (present)
            dir.rmdir(step.path);
        break;
    case Change::AddedFile:
        if (present)
            dir.remove(step.path);
        break;
    case Change::ReplacedFile:
        if (present)
            dir.remove(step.path);
        if (!dir.rename(step.keptFile, step.path))
            qCWarning(installLog, "Could not put back %s", qUtf8Printable(step.path));
        break;
    }
}

void InstallTransaction::rollback()
{
    qCWarning(installLog, "Rolling back %lld changes in %s", qint64(m_steps.size()),
              qUtf8Printable(m_installFolder));
    for (auto step = m_steps.crbegin(); step != m_steps.crend(); ++step)
        undo(*step);
    m_steps.clear();
    // A file that could not be put back is not deleted with the rest.
    if (m_keptFiles && m_keptFiles->isValid() && !QDir(m_keptFiles->path()).isEmpty())
        m_keptFiles->setAutoRemove(false);
}
