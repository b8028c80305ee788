#include "deploymentsettings.h"

#include "deploymentfile.h"

#include <QDir>

QString DeploymentSettings::filePath()
{
    return QDir::currentPath() + QStringLiteral("/deployment.ini");
}

DeploymentSettings DeploymentSettings::load()
{
    DeploymentSettings result;
    const DeploymentFile ini = DeploymentFile::fromPath(filePath());
    const auto read = [&ini](const char *key, QString &value) {
        value = ini.value(QStringLiteral("launcher"), QLatin1String(key), value);
    };
    read("updateServerUrl", result.updateServerUrl);
    read("aliasDomain", result.aliasDomain);
    read("primaryMailDomain", result.primaryMailDomain);
    read("updatePublicKey", result.updatePublicKey);
    while (result.updateServerUrl.endsWith(QLatin1Char('/')))
        result.updateServerUrl.chop(1);
    return result;
}
