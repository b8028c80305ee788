#pragma once

#include <QString>

// The launcher's part of deployment.ini, the file in the installation folder where a
// deployment names its hosts and domains. Missing keys keep the built-in defaults.
struct DeploymentSettings
{
    QString updateServerUrl = QStringLiteral("http://update.tova.example");
    QString aliasDomain = QStringLiteral("tova-mail.example");
    QString primaryMailDomain = QStringLiteral("tova.example");
    // Base64 of the Ed25519 key that signs packages; empty: packages are not verified.
    QString updatePublicKey;

    static QString filePath(); // current folder + "/deployment.ini"
    static DeploymentSettings load();
};
