#include "install/installjournal.h"

#include "install/fileoperations.h"
#include "logcategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// One record a line: a letter for the change, then the paths relative to the installation
// folder, percent-encoded so that no blank or line break of a name splits a record, then the
// fingerprint of what the step leaves at its path.
const QString journalName = QStringLiteral(".tova-install.journal");
constexpr char committedMark = 'C';
using Change = InstallJournal::Change;

struct ChangeForm
{
    Change change;
    char letter;
    bool kept; // the record names a kept file
};

const ChangeForm changeForms[] = {{Change::HelperFolder, 'H', false},
                                  {Change::AddedFolder, 'D', false},
                                  {Change::AddedFile, 'F', false},
                                  {Change::ReplacedFile, 'R', true},
                                  {Change::RemovedFile, 'X', true}};

const ChangeForm *formOf(Change change)
{
    for (const ChangeForm &form : changeForms) {
        if (form.change == change)
            return &form;
    }
    return nullptr;
}

const ChangeForm *formOf(const QByteArray &letter)
{
    for (const ChangeForm &form : changeForms) {
        if (letter.size() == 1 && form.letter == letter.at(0))
            return &form;
    }
    return nullptr;
}

std::function<void()> &stepHook()
{
    static std::function<void()> hook;
    return hook;
}

// A file the installation put there, or one from before fingerprints were kept.
bool holdsWhatWasLeft(const InstallJournal::Step &step)
{
    return !step.left.isValid() || FileFingerprint::of(step.path) == step.left;
}

bool undoAddedFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink())
        return true;
    // Something put into it since belongs to someone else, and so does the folder.
    const QDir::Filters everything
        = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (!QDir(path).isEmpty(everything))
        return true;
    return FileOperations::removeFolder(path);
}

bool undoReplacedFile(const InstallJournal::Step &step)
{
    using FileOperations::isPresent;
    if (!isPresent(step.keptFile))
        return true; // never moved aside: the file in place is still the old one
    if (isPresent(step.path)) {
        if (!holdsWhatWasLeft(step))
            return true; // rewritten since; its kept copy goes with the helper folder
        if (!FileOperations::removeFile(step.path))
            return false;
    }
    return FileOperations::rename(step.keptFile, step.path);
}

bool undoRemovedFile(const InstallJournal::Step &step)
{
    if (!FileOperations::isPresent(step.keptFile) || FileOperations::isPresent(step.path))
        return true;
    return FileOperations::rename(step.keptFile, step.path);
}

// Helper and unpack folders that no journal needs any more: those of an installation killed
// while it unpacked, or whose journal was lost before it could be marked, the old files a
// committed one could not delete yet, and what a killed 7-Zip route left in "ut". What is still
// held stays for a later start.
void sweepStaleHelpers(const QString &installFolder)
{
    using FileOperations::WhenBusy;
    FileOperations::clearDirectory(installFolder + QStringLiteral("/ut"), WhenBusy::TryOnce);
    const QStringList names = QDir(installFolder).entryList(
        {QStringLiteral(".tova-install-*"), QStringLiteral(".tova-unpack-*")},
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        FileOperations::removeTree(installFolder + QLatin1Char('/') + name, WhenBusy::TryOnce);
}

} // namespace

InstallJournal::InstallJournal(const QString &installFolder)
    : m_installFolder(installFolder)
{}

void InstallJournal::setStepHook(std::function<void()> hook)
{
    stepHook() = std::move(hook);
}

void InstallJournal::reachStep()
{
    if (stepHook())
        stepHook()();
}

QString InstallJournal::filePath() const
{
    return m_installFolder + QLatin1Char('/') + journalName;
}

bool InstallJournal::record(const QList<Step> &steps)
{
    const QDir folder(m_installFolder);
    QByteArray lines;
    for (const Step &step : steps) {
        const ChangeForm *form = formOf(step.change);
        lines += form->letter;
        const QString paths[] = {step.path, form->kept ? step.keptFile : QString()};
        for (const QString &path : paths) {
            if (!path.isEmpty())
                lines += ' ' + folder.relativeFilePath(path).toUtf8().toPercentEncoding("/");
        }
        if (step.left.isValid())
            lines += ' ' + step.left.toText();
        lines += '\n';
    }
    if (!write(lines))
        return false;
    m_steps.append(steps);
    return true;
}

// Closing hands the lines to the system, which keeps them when the process is killed; only the
// flush keeps them through a power cut. A new journal's name must reach the disk as well.
bool InstallJournal::write(const QByteArray &lines)
{
    reachStep();
    const bool created = !QFileInfo::exists(filePath());
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(lines) != lines.size())
        return false;
    file.close();
    return FileOperations::flushFile(filePath())
           && (!created || FileOperations::flushFolder(m_installFolder));
}

bool InstallJournal::rollBack()
{
    bool complete = true;
    for (auto step = m_steps.crbegin(); step != m_steps.crend(); ++step) {
        if (!undo(*step)) {
            qCWarning(installLog, "Could not put back %s", qUtf8Printable(step->path));
            complete = false;
        }
    }
    if (!complete) {
        qCWarning(installLog, "The journal stays until the rest is put back");
        return false;
    }
    finish();
    return true;
}

void InstallJournal::commit()
{
    // Unmarked, the next start would undo a complete installation, and only partly once the
    // kept files are gone: without its mark the journal goes at once, and the kept files with
    // the next start's sweep.
    if (!write(QByteArray(1, committedMark) + '\n')) {
        QFile::remove(filePath());
        return;
    }
    m_committed = true;
    reachStep();
    finish();
}

// What the installation wrote may be read-only (7-Zip restores that attribute), and a scanner
// may hold a file for a moment.
bool InstallJournal::undo(const Step &step) const
{
    switch (step.change) {
    case Change::HelperFolder:
        return true; // goes with the journal
    case Change::AddedFolder:
        return undoAddedFolder(step.path);
    case Change::AddedFile:
        return !FileOperations::isPresent(step.path) || !holdsWhatWasLeft(step)
               || FileOperations::removeFile(step.path);
    case Change::ReplacedFile:
        return undoReplacedFile(step);
    case Change::RemovedFile:
        break;
    }
    return undoRemovedFile(step);
}

void InstallJournal::removeHelperFolders() const
{
    for (const Step &step : m_steps) {
        if (step.change == Change::HelperFolder
            && !FileOperations::removeTree(step.path, FileOperations::WhenBusy::TryOnce))
            qCInfo(installLog, "%s stays until its files are free", qUtf8Printable(step.path));
    }
}

// With every step undone, or the mark on the disk, the helper folders hold nothing anyone
// needs: the journal goes even when one of them stays, and the next start sweeps it away.
void InstallJournal::finish()
{
    QFile::remove(filePath());
    removeHelperFolders();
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
        else if (!readStep(line))
            qCWarning(installLog, "Unreadable journal record skipped: %s", line.constData());
    }
    return true;
}

bool InstallJournal::readStep(const QByteArray &line)
{
    const QList<QByteArray> fields = line.split(' ');
    const ChangeForm *form = formOf(fields.value(0));
    const int pathCount = form && form->kept ? 2 : 1;
    if (!form || fields.size() < 1 + pathCount || fields.size() > 2 + pathCount)
        return false;
    const QDir folder(m_installFolder);
    QStringList paths;
    for (const QByteArray &field : fields.mid(1, pathCount))
        paths << folder.absoluteFilePath(QString::fromUtf8(QByteArray::fromPercentEncoding(field)));
    const FileFingerprint left = FileFingerprint::fromText(fields.value(1 + pathCount));
    m_steps.append({form->change, paths.value(0), paths.value(1), left});
    return true;
}

bool InstallJournal::resolveEarlier(const QString &installFolder)
{
    InstallJournal journal(installFolder);
    if (!journal.load())
        return true;
    qCInfo(installLog, "Found the journal of an installation that did not %s",
           journal.m_committed ? "clean up" : "finish");
    if (journal.m_committed) {
        journal.finish();
        return true;
    }
    return journal.rollBack();
}

bool InstallJournal::recoverLeftover(const QString &installFolder)
{
    if (!resolveEarlier(installFolder))
        return false;
    sweepStaleHelpers(installFolder);
    return true;
}
