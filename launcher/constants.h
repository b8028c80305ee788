#pragma once

#include <QString>

// Fixed names and paths of one installation, and the deployment's host names and domains.
namespace Constants {
inline const QString clientFileName = QStringLiteral("Tova.exe");
inline const QString launcherFileName = QStringLiteral("TovaLogin.exe");
inline const QString crashReporterFileName = QStringLiteral("TovaCrashR.exe");
inline const QString tourThresholdVersion = QStringLiteral("2.21.038");
inline const QString upgradePackagePath = QStringLiteral("/tovadownload/OrraTovaUpgrade");
inline const QString installerPath = QStringLiteral("/tovadownload/OrraTovaSetUp");

// Home folder + "/tova/OrraTova": the settings file shared with the client and the crash
// reporter.
QString settingsFilePath();

// Deployment settings, read from deployment.ini in the installation folder (the current
// folder), else their built-in defaults.
QString updateServerUrl(); // "http://host", no trailing slash
QString aliasDomain();
QString primaryMailDomain();
bool managedUpdates(); // IT installs upgrades, whatever the folder's rights
} // namespace Constants
