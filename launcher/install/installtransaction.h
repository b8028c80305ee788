#pragma once

#include <QList>
#include <QString>

#include <memory>

class QTemporaryDir;

// Makes an installation into the installation folder all-or-nothing: every file it replaces is
// kept aside, and every file and folder it adds is noted, so that the folder can be put back as
// it was. Unless committed, the destructor puts everything back.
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
    // Notes a file or folder that the installation is about to create at path.
    void expectFile(const QString &path);
    void expectFolder(const QString &path);
    // Prepares for moving the contents of sourceFolder into targetFolder: the files the move
    // would replace are set aside and everything it would add is noted.
    bool prepareMove(const QString &sourceFolder, const QString &targetFolder);

    // The installation succeeded: what was set aside is deleted.
    void commit();

private:
    enum class Change { AddedFolder, AddedFile, ReplacedFile };
    struct Step
    {
        Change change;
        QString path;
        QString keptFile;
    };

    void undo(const Step &step) const;
    void rollback();

    QString m_installFolder;
    std::unique_ptr<QTemporaryDir> m_keptFiles;
    QList<Step> m_steps; // in the order made; undone from the last
    bool m_committed = false;
};
