#pragma once

#include <QString>

// Makes a folder one that this process cannot write into, for as long as the object lives. A
// user other than root loses the write permissions. Root writes whatever the permissions say,
// so for root the folder becomes a read-only bind mount of itself; that needs a mount namespace
// of the test's own (CTest starts such tests through "unshare -m", which sets
// TOVA_PRIVATE_MOUNTS), so that nothing outside the test sees the mount.
class ReadOnlyFolder final
{
public:
    explicit ReadOnlyFolder(const QString &folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    // Empty when the folder is read-only now, else why it could not be made so.
    QString failure() const { return m_failure; }

private:
    enum class Means { None, Permissions, BindMount };

    QString m_folder;
    Means m_means = Means::None;
    QString m_failure;
};
