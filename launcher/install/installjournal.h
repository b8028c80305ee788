#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The record of an installation in progress, kept as a file in the installation folder: each
// step reaches the file before the change it describes is made, so the installation can be
// undone both by the process making it and, when that process was killed, at the next start.
class InstallJournal final
{
public:
    enum class Change { HelperFolder, AddedFolder, AddedFile, ReplacedFile };
    struct Step
    {
        Change change;
        QString path;     // absolute, inside the installation folder
        QString keptFile; // where a replaced file was moved aside
    };

    explicit InstallJournal(const QString &installFolder);
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    // Writes the step, creating the file with the first one; false when it could not be
    // written, and then the change must not be made.
    bool record(const Step &step);
    // Undoes the steps, last first. The helper folder and the file go when everything was put
    // back; otherwise both stay for the next start to try again.
    void rollBack();
    // Marks the installation done and deletes what was kept aside. A file still in use cannot
    // be deleted on Windows: the marked file then stays, and the next start deletes the rest.
    void commit();

    // At start, before anything else: undoes an installation left unfinished in installFolder,
    // or removes what a finished one left behind.
    static void recoverLeftover(const QString &installFolder);

    // A test seam: called before each record is written and before a commit's clean-up, so a
    // test can take the folder's state at every point where the process could be killed.
    static void setStepHook(std::function<void()> hook);

private:
    QString filePath() const;
    bool load();
    bool write(const QByteArray &line);
    void undo(const Step &step) const;
    void readStep(const QByteArray &line);
    void removeHelperFolders() const;
    void finishIfClean();

    QString m_installFolder;
    QList<Step> m_steps;
    bool m_committed = false;
};
