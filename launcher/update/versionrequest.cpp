#include "update/versionrequest.h"

#include <QUrl>

QNetworkRequest versionRequest(const QString &baseUrl, const QString &domain)
{
    const QByteArray address = baseUrl.toUtf8() + "/VersionServlet?domain="
                               + QUrl::toPercentEncoding(domain);
    return QNetworkRequest(QUrl::fromEncoded(address, QUrl::StrictMode));
}

QByteArray versionRequestBody()
{
    return QByteArrayLiteral("specialType=win");
}
