/*
 * Picks the client file that will be in place after the upgrade, reads its version through the
 * platform layer and compares it with the expected one. A mismatch is logged with the file that
 * caused it.
 */
#include "install/stagedclientversion.h"

#include "constants.h"
#include "logcategories.h"
#include "platform.h"
#include "versiontext.h"

#include <QFileInfo>

namespace StagedClientVersion {

bool matches(const QString &stagingFolder, const QString &installFolder,
             const QString &upgradeVersion)
{
    const QString staged = stagingFolder + QLatin1Char('/') + Constants::clientFileName;
    const QString client = QFileInfo(staged).isFile()
                               ? staged
                               : installFolder + QLatin1Char('/') + Constants::clientFileName;
    const QString version =
        versionText(tova::platform::fileVersion(client.toUtf8().toStdString()));
    // Any difference counts, so a client newer than the upgrade is refused just as an older one
    // is.
    if (compareVersion(version, upgradeVersion) == 0)
        return true;
    qCWarning(installLog, "The upgrade to %s leaves a client of version %s (%s): not installed",
              qUtf8Printable(upgradeVersion), qUtf8Printable(version), qUtf8Printable(client));
    return false;
}

} // namespace StagedClientVersion
