#include "update/packageaddresses.h"

#include "constants.h"

#include <QRegularExpression>

PackageAddresses packageAddresses(const tova_ns::TovaVersionService &service,
                                  const QString &domain, const QString &baseUrl)
{
    PackageAddresses addresses;
    addresses.recommendVersion = QString::fromLocal8Bit(service.recommendVersion());
    const QString upgradePath = Constants::upgradePackagePath + addresses.recommendVersion
                                + extensionOf(QString::fromLocal8Bit(service.upgradeFileUrl()));
    if (isHostName(domain))
        addresses.mailUpgradeUrl = QStringLiteral("http://mail.") + domain + upgradePath;
    addresses.serverUpgradeUrl = baseUrl + upgradePath;
    addresses.serverInstallerUrl = baseUrl + Constants::installerPath
                                   + addresses.recommendVersion
                                   + extensionOf(QString::fromLocal8Bit(service.fileUrl()));
    addresses.packageFileName = packageNameOf(upgradePath);
    return addresses;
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
    const qsizetype separator = qMax(url.lastIndexOf(QLatin1Char('/')),
                                     url.lastIndexOf(QLatin1Char('\\')));
    return url.mid(separator + 1);
}
