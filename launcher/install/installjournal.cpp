#include "install/installjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One record a line: a letter for the change, then the paths relative to the installation
// folder, percent-encoded so that no blank or line break of a name splits a record.
const QString journalName = QStringLiteral(".tova-install.journal");
constexpr char committedMark = 'C';

std::function<void()> &stepHook()
{
    static std::function<void()> hook;
    return hook;
}

void callStepHook()
{
    if (stepHook())
        stepHook()();
}

char letterOf(InstallJournal::Change change)
{
    switch (change) {
    case InstallJournal::Change::HelperFolder:
        return 'H';
    case InstallJournal::Change::AddedFolder:
        return 'D';
    case InstallJournal::Change::AddedFile:
        return 'F';
    case InstallJournal::Change::ReplacedFile:
        break;
    }
    return 'R';
}

bool changeOf(char letter, InstallJournal::Change &change)
{
    using Change = InstallJournal::Change;
    static const QList<QPair<char, Change>> letters{{'H', Change::HelperFolder},
                                                    {'D', Change::AddedFolder},
                                                    {'F', Change::AddedFile},
                                                    {'R', Change::ReplacedFile}};
    for (const auto &entry : letters) {
        if (entry.first == letter) {
            change = entry.second;
            return true;
        }
    }
    return false;
}

// A dangling link exists as well: it occupies the name.
bool isPresent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

InstallJournal::InstallJournal(const QString &installFolder)
    : m_installFolder(installFolder)
{}

void InstallJournal::setStepHook(std::function<void()> hook)
{
    stepHook() = std::move(hook);
}

QString InstallJournal::filePath() const
{
    return m_installFolder + QLatin1Char('/') + journalName;
}

bool InstallJournal::record(const Step &step)
{
    const QDir folder(m_installFolder);
    QByteArray line(1, letterOf(step.change));
    for (const QString &path : {step.path, step.keptFile}) {
        if (!path.isEmpty())
            line += ' ' + folder.relativeFilePath(path).toUtf8().toPercentEncoding("/");
    }
    if (!write(line + '\n'))
        return false;
    m_steps.append(step);
    return true;
}

bool InstallJournal::write(const QByteArray &line)
{
    callStepHook();
    QFile file(filePath());
    // Closing hands the line to the system, which keeps it when the process is killed.
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(line) == line.size()
           && file.flush();
}

void InstallJournal::rollBack()
{
    for (auto step = m_steps.crbegin(); step != m_steps.crend(); ++step)
        undo(*step);
    finishIfClean();
}

void InstallJournal::commit()
{
    // Unmarked, the next start would undo a complete installation, and only partly once the
    // kept files are gone: without its mark the journal goes at once.
    if (!write(QByteArray(1, committedMark) + '\n'))
        QFile::remove(filePath());
    callStepHook();
    removeHelperFolders();
    finishIfClean();
}

void InstallJournal::undo(const Step &step) const
{
    QDir dir;
    const bool present = isPresent(step.path);
    switch (step.change) {
    case Change::HelperFolder:
    case Change::AddedFolder:
        if (present)
            dir.rmdir(step.path); // only when empty: a kept file is never lost
        break;
    case Change::AddedFile:
        if (present)
            dir.remove(step.path);
        break;
    case Change::ReplacedFile:
        // Not yet moved aside: the file in place is still the old one.
        if (!isPresent(step.keptFile))
            break;
        if (present)
            dir.remove(step.path);
        if (!dir.rename(step.keptFile, step.path))
            qWarning("Could not put back %s", qUtf8Printable(step.path));
        break;
    }
}

void InstallJournal::removeHelperFolders() const
{
    for (const Step &step : m_steps) {
        if (step.change == Change::HelperFolder && isPresent(step.path))
            QDir(step.path).removeRecursively();
    }
}

// The journal goes only with the last helper folder: while one is left, a later start must still
// find what it holds.
void InstallJournal::finishIfClean()
{
    for (const Step &step : std::as_const(m_steps)) {
        if (step.change == Change::HelperFolder && isPresent(step.path))
            return;
    }
    QFile::remove(filePath());
    m_steps.clear();
}

bool InstallJournal::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    // What follows the last line break is a record cut short by the kill: its change was never
    // made.
    lines.removeLast();
    for (const QByteArray &line : std::as_const(lines)) {
        if (line == QByteArray(1, committedMark))
            m_committed = true;
        else
            readStep(line);
    }
    return true;
}

void InstallJournal::readStep(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    Change change;
    if (fields.size() < 2 || fields.first().size() != 1 || !changeOf(fields.first().at(0), change))
        return;
    const QDir folder(m_installFolder);
    QStringList paths;
    for (const QByteArray &field : fields.mid(1))
        paths << folder.absoluteFilePath(
            QString::fromUtf8(QByteArray::fromPercentEncoding(field)));
    m_steps.append({change, paths.value(0), paths.value(1)});
}

void InstallJournal::recoverLeftover(const QString &installFolder)
{
    InstallJournal journal(installFolder);
    if (!journal.load())
        return;
    if (journal.m_committed) {
        journal.removeHelperFolders();
        journal.finishIfClean();
    } else {
        journal.rollBack();
    }
}
