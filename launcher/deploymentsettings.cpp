#include "deploymentsettings.h"

#include "deploymentfile.h"

#include <QDir>

namespace {

bool isYes(const QString &value)
{
    const QString word = value.toLower();
    return word == QLatin1String("true") || word == QLatin1String("1")
           || word == QLatin1String("yes");
}

} // namespace

QString DeploymentSettings::filePath()
{
    return QDir::currentPath() + QStringLiteral("/deployment.ini");
}

DeploymentSettings DeploymentSettings::load()
{
    return fromFile(DeploymentFile::fromPath(filePath()));
}

DeploymentSettings DeploymentSettings::fromFile(const DeploymentFile &ini)
{
    DeploymentSettings result;
    const auto read = [&ini](const char *key, QString &value) {
        value = ini.value(QStringLiteral("launcher"), QLatin1String(key), value);
    };
    read("updateServerUrl", result.updateServerUrl);
    read("aliasDomain", result.aliasDomain);
    read("primaryMailDomain", result.primaryMailDomain);
    read("updatePublicKey", result.updatePublicKey);
    QString managed;
    read("managedUpdates", managed);
    result.managedUpdates = isYes(managed);
    result.signedUpdates = ini.contains(QStringLiteral("launcher"),
                                        QStringLiteral("updatePublicKey"));
    while (result.updateServerUrl.endsWith(QLatin1Char('/')))
        result.updateServerUrl.chop(1);
    return result;
}
