#pragma once

#include "install/installjournal.h"

#include <QString>

// Makes an installation into the installation folder all-or-nothing: every file it replaces is
// kept aside, and every file and folder it adds is noted in a journal before it is made, so that
// the folder can be put back as it was. Unless committed, the destructor puts everything back;
// when the process is killed first, the next start does (InstallJournal::recoverLeftover).
class InstallTransaction final
{
public:
    explicit InstallTransaction(const QString &installFolder);
    ~InstallTransaction();
    InstallTransaction(const InstallTransaction &) = delete;
    InstallTransaction &operator=(const InstallTransaction &) = delete;

    // Creates the folder path (one level) as part of the installation.
    bool makeFolder(const QString &path);
    // Moves the file at path aside, so the installation can put a new one there.
    bool setAside(const QString &path);
    // Notes a file or folder that the installation is about to create at path; false when the
    // note could not be written, and then it must not be created.
    bool expectFile(const QString &path);
    bool expectFolder(const QString &path);
    // Prepares for moving the contents of sourceFolder into targetFolder: the files the move
    // would replace are set aside and everything it would add is noted.
    bool prepareMove(const QString &sourceFolder, const QString &targetFolder);

    // The installation succeeded: what was set aside is deleted, and the journal with it.
    void commit();

private:
    bool makeHelperFolder();

    QString m_installFolder;
    InstallJournal m_journal;
    QString m_helperFolder; // holds the files set aside
    int m_keptCount = 0;
    bool m_committed = false;
};
