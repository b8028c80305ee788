/*
 * Makes a folder unwritable for the object's lifetime, by permission bits for ordinary users and
 * by a read-only bind mount for root. m_means records what was done, and the destructor undoes
 * just that.
 */
#include "readonlyfolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions writePermissions =
    QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup
    | QFileDevice::WriteOther;

// Reads errno, so call it directly after the failed step.
QString systemError(const char *step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromLocal8Bit(
                                                                  std::strerror(errno)));
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString &folder) : m_folder(folder)
{
    // Permission bits do not hold root back, so root needs the mount.
    if (::geteuid() != 0) {
        if (QFile::setPermissions(folder, QFile::permissions(folder) & ~writePermissions))
            m_means = Means::Permissions;
        else
            m_failure = QStringLiteral("the folder's permissions cannot be changed");
        return;
    }
    if (!qEnvironmentVariableIsSet("TOVA_PRIVATE_MOUNTS")) {
        m_failure = QStringLiteral("root needs a mount namespace of its own (unshare -m)");
        return;
    }
    const QByteArray path = QFile::encodeName(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        m_failure = systemError("bind mount");
        return;
    }
    // Set before the remount, so the bind mount is removed even if that step fails.
    m_means = Means::BindMount;
    // Linux ignores the read-only flag on the first bind, hence a second call.
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr)
        != 0)
        m_failure = systemError("read-only remount");
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // Gives back write permission to the owner only, not to group or others.
    if (m_means == Means::Permissions)
        QFile::setPermissions(m_folder, QFile::permissions(m_folder) | QFileDevice::WriteOwner
                                            | QFileDevice::WriteUser);
    else if (m_means == Means::BindMount)
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}
