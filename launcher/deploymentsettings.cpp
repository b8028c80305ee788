#include "deploymentsettings.h"

#include <QDir>
#include <QSettings>

QString DeploymentSettings::filePath()
{
    return QDir::currentPath() + QStringLiteral("/deployment.ini");
}

DeploymentSettings DeploymentSettings::load()
{
    DeploymentSettings result;
    QSettings ini(filePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("launcher"));
    const auto read = [&ini](const char *key, QString &value) {
        value = ini.value(QLatin1String(key), value).toString();
    };
    read("updateServerUrl", result.updateServerUrl);
    read("aliasDomain", result.aliasDomain);
    read("primaryMailDomain", result.primaryMailDomain);
    read("updatePublicKey", result.updatePublicKey);
    while (result.updateServerUrl.endsWith(QLatin1Char('/')))
        result.updateServerUrl.chop(1);
    return result;
}
