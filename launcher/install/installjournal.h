#pragma once

#include "install/filefingerprint.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The record of an installation in progress, kept as a file in the installation folder. Its
// steps reach the disk before any change they describe is made, so the installation can be
// undone both by the process making it and, when that process was killed or the power failed,
// at the next start. Each step notes what the installation leaves at its path, and is undone
// only while the path still holds exactly that: whatever was written there since (a repair
// with the full installer) stays.
class InstallJournal final
{
public:
    enum class Change { HelperFolder, AddedFolder, AddedFile, ReplacedFile, RemovedFile };
    struct Step
    {
        Change change;
        QString path;          // absolute, inside the installation folder
        QString keptFile;      // where a replaced or removed file was moved aside
        FileFingerprint left;  // the file the installation puts at path
    };

    explicit InstallJournal(const QString &installFolder);
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    // Writes the steps and sends them to the disk, creating the journal with the first ones;
    // false when that failed, and then none of their changes may be made.
    bool record(const QList<Step> &steps);
    // Undoes the steps, last first. True when everything was put back: the helper folders and
    // the journal are then gone. Otherwise both stay, for the next start to try again.
    bool rollBack();
    // Marks the installation done on the disk, then deletes what was kept aside. A file still
    // in use cannot be deleted on Windows: the journal then stays, and the next start deletes
    // the rest.
    void commit();

    // At start, before anything else uses the folder: undoes an installation left unfinished
    // in installFolder, or removes what a finished one left behind. False when some of it could
    // not be undone yet; the journal then stays.
    static bool recoverLeftover(const QString &installFolder);

    // A test seam: called before every change of an installation (each record written, each
    // file moved, the commit's clean-up), so a test can take the folder's state at every point
    // where the process could be killed.
    static void setStepHook(std::function<void()> hook);
    static void reachStep();

private:
    QString filePath() const;
    bool load();
    bool write(const QByteArray &lines);
    bool undo(const Step &step) const;
    bool readStep(const QByteArray &line);
    bool removeHelperFolders() const;
    bool finishIfClean();

    QString m_installFolder;
    QList<Step> m_steps;
    bool m_committed = false;
};
