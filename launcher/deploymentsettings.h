#pragma once

#include <QString>

class DeploymentFile;

// The launcher's part of deployment.ini, the file in the installation folder where a
// deployment names its hosts and domains. Missing keys keep the built-in defaults.
struct DeploymentSettings
{
    QString updateServerUrl = QStringLiteral("http://update.tova.example");
    QString aliasDomain = QStringLiteral("tova-mail.example");
    QString primaryMailDomain = QStringLiteral("tova.example");
    // Base64 of the Ed25519 key that signs packages.
    QString updatePublicKey;
    // The file names updatePublicKey, whatever its value: packages must then verify, and a key
    // that does not decode lets none through. Only a file without the key installs unverified.
    bool signedUpdates = false;
    // IT installs upgrades, whatever the installation folder's rights: users are told so
    // instead of being offered a package or an installer. "true", "1" or "yes".
    bool managedUpdates = false;

    static QString filePath(); // current folder + "/deployment.ini"
    static DeploymentSettings load();
    static DeploymentSettings fromFile(const DeploymentFile &ini);
};
