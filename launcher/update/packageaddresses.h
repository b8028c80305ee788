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
// last "/" or "\".
QString packageNameOf(const QString &url);

// Whether the reply's packages can be fetched: "recommendVersion" is dotted digits and both
// package names are plain file names, so that no download lands outside the temporary folder.
bool offersPlainPackages(const tova_ns::TovaVersionService &service);

// Where a download of url is written while it arrives: tempFolder/<package name>.tmp; empty
// when the package name is not a plain file name.
QString downloadPath(const QString &tempFolder, const QString &url);

// A delta's address as the version reply gives it, a path ("/tovadownload/<name>") or a bare
// file name, on the host of packageUrl: a path replaces the package's, a name its file name.
// Empty when deltaUrl names a host of its own: deltas come from the package hosts only.
QString deltaAddress(const QString &packageUrl, const QString &deltaUrl);

// Whether path names a file directly inside tempFolder: the only place downloads may go.
bool isDownloadTarget(const QString &tempFolder, const QString &path);
