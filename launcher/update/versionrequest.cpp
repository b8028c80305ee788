#include "update/versionrequest.h"

#include <QUrl>

QNetworkRequest versionRequest(const QString &baseUrl, const QString &domain)
{
    const QByteArray address = baseUrl.toUtf8() + "/VersionServlet?domain="
                               + QUrl::toPercentEncoding(domain);
    QNetworkRequest request(QUrl::fromEncoded(address, QUrl::StrictMode));
    // The service has always been sent the network layer's former default label for a body
    // without type; today's default would name a form instead.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/octet-stream"));
    return request;
}

QByteArray versionRequestBody()
{
    return QByteArrayLiteral("specialType=win");
}
