#include "update/installfolderaccess.h"

#include <QTemporaryFile>

namespace InstallFolderAccess {

bool isWritable(const QString &folder)
{
    QTemporaryFile probe(folder + QStringLiteral("/.tova-write-check-XXXXXX"));
    return probe.open(); // removed again when the probe goes
}

} // namespace InstallFolderAccess
