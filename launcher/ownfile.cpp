#include "ownfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace OwnFile {

bool openForReading(QFile &file)
{
#ifdef Q_OS_UNIX
    // Checked on the descriptor that is read afterwards, so the file cannot change in between.
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    const bool own = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
                     && status.st_uid == ::geteuid()
                     && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (own && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
#else
    return file.open(QIODevice::ReadOnly);
#endif
}

bool create(QFile &file)
{
    QFile::remove(file.fileName());
#ifdef Q_OS_UNIX
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#else
    // The access the folder passes on is kept: the user's own temporary folder, or the
    // installation's, whose writers install.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
#endif
}

bool copy(const QString &source, const QString &target)
{
    QFile from(source);
    QFile to(target);
    if (!openForReading(from) || !create(to))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 read = 0;
    while ((read = from.read(buffer.data(), buffer.size())) > 0) {
        if (to.write(buffer.constData(), read) != read)
            break;
    }
    if (read == 0 && to.flush())
        return true;
    to.remove();
    return false;
}

} // namespace OwnFile
