/*
 * Builds the download addresses and file names for a version reply, and judges which of them may
 * be used. The reply's own addresses give only their extension, while path and name come from
 * fixed prefixes and the recommended version. packageAddresses() does not judge the package names;
 * offersPlainPackages() is the separate check for that.
 */
#include "update/packageaddresses.h"

#include "constants.h"
#include "plainfilename.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace {

using Service = tova_ns::TovaVersionService;

QString text(const std::string &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// The path of a package below its host; the host part of an address never holds a "/".
QString packagePath(const QString &prefix, const Service &service, const std::string &url)
{
    // With version "2.1.0" and an address ending in "setup.exe" this gives the prefix followed by
    // "2.1.0.exe".
    return prefix + text(service.recommendVersion()) + extensionOf(text(url));
}

QString upgradePath(const Service &service)
{
    return packagePath(Constants::upgradePackagePath, service, service.upgradeFileUrl());
}

QString installerPath(const Service &service)
{
    return packagePath(Constants::installerPath, service, service.fileUrl());
}

} // namespace

PackageAddresses packageAddresses(const Service &service, const QString &domain,
                                  const QString &baseUrl)
{
    PackageAddresses addresses;
    addresses.recommendVersion = text(service.recommendVersion());
    // A "/" in the domain would end the host part early and so change the host, hence the check; a
    // domain that fails it leaves mailUpgradeUrl empty.
    if (isHostName(domain))
        addresses.mailUpgradeUrl = QStringLiteral("http://mail.") + domain + upgradePath(service);
    addresses.serverUpgradeUrl = baseUrl + upgradePath(service);
    addresses.serverInstallerUrl = baseUrl + installerPath(service);
    addresses.packageFileName = packageNameOf(upgradePath(service));
    return addresses;
}

bool offersPlainPackages(const Service &service)
{
    static const QRegularExpression dottedDigits(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return dottedDigits.match(text(service.recommendVersion())).hasMatch()
           && isPlainFileName(packageNameOf(upgradePath(service)))
           && isPlainFileName(packageNameOf(installerPath(service)));
}

QString downloadPath(const QString &tempFolder, const QString &url)
{
    const QString name = packageNameOf(url);
    return isPlainFileName(name) ? tempFolder + QLatin1Char('/') + name + QStringLiteral(".tmp")
                                 : QString();
}

QString deltaAddress(const QString &packageUrl, const QString &deltaUrl)
{
    const QUrl relative(deltaUrl);
    // An address such as "//host/x" has no scheme and so counts as relative, yet it names a host;
    // the authority test catches it.
    if (!relative.isRelative() || !relative.authority().isEmpty())
        return QString();
    return QUrl(packageUrl).resolved(relative).toString();
}

bool isDownloadTarget(const QString &tempFolder, const QString &path)
{
    const QFileInfo target(path);
    // Both folders are cleaned before they are compared, so a trailing slash makes no difference;
    // a file in a subfolder fails.
    return isPlainFileName(target.fileName())
           && QDir::cleanPath(target.absolutePath())
                  == QDir::cleanPath(QDir(tempFolder).absolutePath());
}

bool isHostName(const QString &domain)
{
    static const QRegularExpression hostName(
        QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$"));
    return hostName.match(domain).hasMatch();
}

QString extensionOf(const QString &url)
{
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? url : url.mid(dot);
}

QString packageNameOf(const QString &url)
{
    // Without a separator both searches give -1, so the whole text is returned.
    const qsizetype separator = qMax(url.lastIndexOf(QLatin1Char('/')),
                                     url.lastIndexOf(QLatin1Char('\\')));
    return url.mid(separator + 1);
}
