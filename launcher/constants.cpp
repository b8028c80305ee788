#include "constants.h"

#include "deploymentsettings.h"

#include <QDir>

namespace Constants {

QString settingsFilePath()
{
    return QDir::homePath() + QStringLiteral("/tova/OrraTova");
}

QString updateServerUrl()
{
    return DeploymentSettings::load().updateServerUrl;
}

QString aliasDomain()
{
    return DeploymentSettings::load().aliasDomain;
}

QString primaryMailDomain()
{
    return DeploymentSettings::load().primaryMailDomain;
}

} // namespace Constants
