/*
 * Forwards each lookup to its owner: the settings path to InterfaceLanguage, the other four values
 * to DeploymentSettings, whose load() runs on every call because nothing is cached here.
 */
#include "constants.h"

#include "deploymentsettings.h"
#include "interfacelanguage.h"

#include <QDir>

namespace Constants {

QString settingsFilePath()
{
    return InterfaceLanguage::settingsFilePath();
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

bool managedUpdates()
{
    return DeploymentSettings::load().managedUpdates;
}

} // namespace Constants
