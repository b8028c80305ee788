/*
 * Swaps a waiting launcher into place by renames alone, so the running launcher's file is moved
 * aside and not overwritten. The running file goes first to free its name, then the pending one
 * takes that name and is started through the platform layer. A failure after the first rename goes
 * back through the same steps in reverse order.
 */
#include "install/selfreplacement.h"

#include "install/argumentquoting.h"
#include "install/fileoperations.h"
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
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

bool start(const QString &program, const QStringList &arguments, const QString &folder)
{
    return tova::platform::shellOpen(nativePath(program),
                                     ArgumentQuoting::join(arguments).toUtf8().toStdString(),
                                     nativePath(folder));
}

} // namespace

bool completePending(const QString &installFolder, const QStringList &arguments,
                     const std::function<void()> &releaseLock)
{
    const QString launcher = installFolder + QLatin1Char('/') + Constants::launcherFileName;
    const QString retired = launcher + QStringLiteral(".old");
    const QString pending = launcher + QStringLiteral(".tmp");
    if (QFileInfo::exists(retired))
        FileOperations::removeFile(retired); // held when the previous launcher has not ended yet
    // The pending file is tested first, so without one the running launcher keeps its name; when
    // this rename fails there is nothing to undo.
    if (!QFileInfo(pending).isFile() || !FileOperations::rename(launcher, retired))
        return false;
    qCInfo(installLog, "Replacing %s by the new launcher", qUtf8Printable(launcher));
    if (FileOperations::rename(pending, launcher)) {
        releaseLock();
        if (start(launcher, arguments, installFolder))
            return true;
        // A new launcher that cannot start stays pending; the working one goes on.
        FileOperations::rename(launcher, pending);
    }
    qCWarning(installLog, "The new launcher could not take over; the present one goes on");
    // Both failures end here: the pending file never moved in, or it was moved out again to free
    // the name.
    FileOperations::rename(retired, launcher);
    return false;
}

} // namespace SelfReplacement
