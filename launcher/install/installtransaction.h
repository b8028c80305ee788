#pragma once

#include "install/installjournal.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Puts an unpacked package into the installation folder, all or nothing. The package lies in a
// staging folder on the installation's volume, so every file goes into place by a rename. The
// whole plan is journalled and on the disk before anything changes; each file it replaces is
// moved aside into a helper folder and each new file renamed into place; only once the new
// files, their folders and the journal's commit mark have reached the disk is anything old
// deleted. Unless committed, the destructor puts everything back; when the process is killed
// first, the next start does (InstallJournal::recoverLeftover).
//
// A new launcher at the top of the staging folder replaces the running one in the same
// transaction, so the launcher and the libraries it needs always change together: should the
// running one refuse to be moved aside, the installation fails and the folder stays as it was.
//
// Files the new release no longer has are moved aside like replaced ones, and deleted with
// them once committed; a rollback puts them back. The desk's own files (DeskFiles) are neither
// added, replaced nor removed, whatever the package holds.
//
// An earlier installation whose journal is still there is resolved first; when it cannot be,
// nothing is installed.
class InstallTransaction final
{
public:
    // Files done of all, as the installation goes on.
    using Progress = std::function<void(int done, int total)>;

    explicit InstallTransaction(const QString &installFolder);
    ~InstallTransaction();
    InstallTransaction(const InstallTransaction &) = delete;
    InstallTransaction &operator=(const InstallTransaction &) = delete;

    // Moves everything below stagingFolder to the same place below the installation folder,
    // removes the files named in removedFiles ('/'-separated, relative to the installation
    // folder; one already missing is fine) and commits. False, with the folder put back, when
    // any of it failed; a file cannot replace a folder nor a folder a file, and a removal may
    // name neither a folder, the running launcher, a path outside the installation folder nor
    // one that the staging folder brings.
    bool install(const QString &stagingFolder, const Progress &progress = {},
                 const QStringList &removedFiles = {});

private:
    struct Item
    {
        QString staged;
        QString target;
        bool folder;
        FileFingerprint print;
    };

    bool plan(const QString &stagingFolder, const QString &targetFolder);
    bool planItem(const QString &staged, const QString &target, bool folder);
    bool isDeskOwned(const QString &target) const;
    bool planRemovals(const QStringList &removedFiles);
    bool planRemoval(const QString &target);
    void planStaleLauncherRemoval();
    bool isLauncher(const QString &path) const;
    QString nextKeptFile();
    bool flushStaged();
    bool setAsideAll();
    bool moveIn();
    bool arrivedWhole() const;
    bool flushTargetFolders() const;
    void advance();

    QString m_installFolder;
    QString m_helperFolder; // holds the files set aside
    InstallJournal m_journal;
    QList<Item> m_items;
    QList<InstallJournal::Step> m_steps;
    Progress m_progress;
    int m_done = 0;
    int m_total = 0;
    bool m_recorded = false;
    bool m_committed = false;
};
