#include "install/selfreplacement.h"

#include "install/argumentquoting.h"
#include "constants.h"
#include "logcategories.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SelfReplacement {

namespace {

std::string nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path).toLocal8Bit().toStdString();
}

bool start(const QString &program, const QStringList &arguments, const QString &folder)
{
    return tova::platform::shellOpen(nativePath(program),
                                     ArgumentQuoting::join(arguments).toLocal8Bit().toStdString(),
                                     nativePath(folder));
}

} // namespace

bool completePending(const QString &installFolder, const QStringList &arguments)
{
    const QString launcher = installFolder + QLatin1Char('/') + Constants::launcherFileName;
    const QString retired = launcher + QStringLiteral(".old");
    const QString pending = launcher + QStringLiteral(".tmp");
    if (QFileInfo::exists(retired))
        QFile::remove(retired); // still held when the previous launcher has not ended yet
    if (!QFileInfo(pending).isFile() || !QFile::rename(launcher, retired))
        return false;
    qCInfo(installLog, "Replacing %s by the new launcher", qUtf8Printable(launcher));
    if (QFile::rename(pending, launcher)) {
        if (start(launcher, arguments, installFolder))
            return true;
        // A new launcher that cannot start stays pending; the working one goes on.
        QFile::rename(launcher, pending);
    }
    qCWarning(installLog, "The new launcher could not take over; the present one goes on");
    QFile::rename(retired, launcher);
    return false;
}

} // namespace SelfReplacement
