/*
 * Lays the file's launcher values over the defaults; load() takes the path from filePath() and
 * leaves the mapping to fromFile().
 */
#include "deploymentsettings.h"

#include "deploymentfile.h"

#include <QDir>

QString DeploymentSettings::filePath()
{
    // Follows the working directory at each call, so changing it before load() changes which file
    // is read.
    return QDir::currentPath() + QStringLiteral("/deployment.ini");
}

DeploymentSettings DeploymentSettings::load()
{
    return fromFile(DeploymentFile::fromPath(filePath()));
}

DeploymentSettings DeploymentSettings::fromFile(const DeploymentFile &ini)
{
    DeploymentSettings result;
    // The member's present value doubles as the fallback for a missing key.
    const auto read = [&ini](const char *key, QString &value) {
        value = ini.value(QStringLiteral("launcher"), QLatin1String(key), value);
    };
    read("updateServerUrl", result.updateServerUrl);
    read("aliasDomain", result.aliasDomain);
    read("primaryMailDomain", result.primaryMailDomain);
    read("updatePublicKey", result.updatePublicKey);
    result.managedUpdates = ini.isOn(QStringLiteral("launcher"), QStringLiteral("managedUpdates"));
    result.signedUpdates = ini.contains(QStringLiteral("launcher"),
                                        QStringLiteral("updatePublicKey"));
    // Strips every trailing slash: "a//" becomes "a".
    while (result.updateServerUrl.endsWith(QLatin1Char('/')))
        result.updateServerUrl.chop(1);
    return result;
}
