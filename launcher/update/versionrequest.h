#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

// The question put to the version service for one mail domain: a POST of versionRequestBody()
// to baseUrl + "/VersionServlet?domain=" + the domain, percent-encoded since it is typed by the
// user, labelled application/octet-stream.
QNetworkRequest versionRequest(const QString &baseUrl, const QString &domain);
QByteArray versionRequestBody();
