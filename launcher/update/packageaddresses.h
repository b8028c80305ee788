#pragma once

#include "update/tovaversionservice.h"

#include <QString>

// Where the packages offered by a version reply are fetched from.
struct PackageAddresses
{
    QString recommendVersion;
    QString mailUpgradeUrl; // empty when the domain is no host name
    QString serverUpgradeUrl;
    QString serverInstallerUrl;
    QString packageFileName;
};

// Addresses for the account's domain; baseUrl is the update server's "http://host".
PackageAddresses packageAddresses(const tova_ns::TovaVersionService &service,
                                  const QString &domain, const QString &baseUrl);

// A domain made only of letters, digits and hyphens in non-empty dot-separated labels: only then
// may it name the mail host of a download address.
bool isHostName(const QString &domain);

// The text of url from its last "." on; all of url when it holds none.
QString extensionOf(const QString &url);

// The file name a download of url is saved under in the temporary folder: the text after the
// last "/" or "\", so that no reply can point the file outside that folder.
QString packageNameOf(const QString &url);
