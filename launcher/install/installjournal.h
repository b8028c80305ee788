#pragma once

#include "install/filefingerprint.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// The record of one installation in progress, kept as a file in the installation folder. Its
// steps reach the disk before any change they describe is made, so the installation can be
// undone both by the process making it and, when that process was killed or the power failed,
// at the next start. Each step notes what the installation leaves at its path, and is undone
// only while the path still holds exactly that: whatever was written there since (a repair
// with the full installer) stays. The journal holds one installation only: a new one begins
// once the journal of an earlier one is resolved (resolveEarlier), so no rollback undoes
// another's work and no commit mark vouches for another's.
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
    // Undoes the steps, last first. True when everything was put back: the journal is then
    // gone, and so are the helper folders unless a file in them is held. Otherwise the journal
    // stays, for a later installation or the next start to try again.
    bool rollBack();
    // Marks the installation done on the disk, then deletes the journal and tries once to delete
    // what was kept aside. Windows keeps a running program's files (the launcher's own, the
    // libraries it loaded) for as long as it runs: those stay in the helper folder for the next
    // start to remove, as no journal needs them any more.
    void commit();

    // Before an installation: undoes one left unfinished in installFolder, or drops the journal
    // of a committed one. False when some of it could not be undone yet: the journal stays, and
    // nothing may be installed until it is resolved.
    static bool resolveEarlier(const QString &installFolder);
    // At start, before anything else uses the folder: resolveEarlier, then removes the helper
    // and unpack folders no journal needs. False when the earlier installation is not resolved.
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
    void removeHelperFolders() const;
    void finish();

    QString m_installFolder;
    QList<Step> m_steps;
    bool m_committed = false;
};
