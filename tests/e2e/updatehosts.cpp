/*
 * Scripts one HttpFake with the answers a test needs and reads back what was asked of it. An offer
 * registers the version reply and remembers the recommended version and package extension, from
 * which the two path methods build their results, so an offer has to come before them. A test can
 * then serve or silence those paths and afterwards count the requests that reached them.
 */
#include "updatehosts.h"

#include <QJsonDocument>
#include <QJsonObject>

UpdateHosts::UpdateHosts(int lifetimeMs)
    : m_fake(lifetimeMs)
{
}

void UpdateHosts::offerVersions(const QString &minVersion, const QString &maxVersion,
                                const QString &recommendVersion,
                                const QString &packageExtension, int delayMs)
{
    m_recommendVersion = recommendVersion;
    m_packageExtension = packageExtension;
    const QJsonObject reply{
        {"errorMsg", "OK"},
        {"minVersion", minVersion},
        {"maxVersion", maxVersion},
        {"recommendVersion", recommendVersion},
        {"fileUrl", "http://files.tova.example/OrraTovaSetUp.exe"},
        {"upgradeFileUrl", "http://files.tova.example/OrraTovaUpgrade" + packageExtension},
        {"fileSize", 1}};
    HttpFake::Answer answer;
    answer.body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    answer.delayMs = delayMs;
    m_fake.setAnswer(updateServer, QStringLiteral("/VersionServlet"), answer);
}

void UpdateHosts::offerRelease(const QString &minVersion, const QString &maxVersion,
                               const QByteArray &releaseReply)
{
    // Fields of releaseReply that are not overwritten below pass through unchanged. Text that is
    // not a JSON object parses to an empty one, so the reply would carry just the four fields
    // inserted here and the remembered version would be empty.
    QJsonObject reply = QJsonDocument::fromJson(releaseReply).object();
    reply.insert("errorMsg", "OK");
    reply.insert("minVersion", minVersion);
    reply.insert("maxVersion", maxVersion);
    reply.insert("fileUrl", "http://files.tova.example/OrraTovaSetUp.exe");
    m_recommendVersion = reply.value("recommendVersion").toString();
    const QString package = reply.value("upgradeFileUrl").toString();
    // Keeps the dot: a URL ending in "OrraTovaUpgrade.7z" yields ".7z", the same form
    // offerVersions takes.
    m_packageExtension = package.mid(package.lastIndexOf('.'));
    HttpFake::Answer answer;
    answer.body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    m_fake.setAnswer(updateServer, QStringLiteral("/VersionServlet"), answer);
}

QString UpdateHosts::upgradePath() const
{
    // Version "3.2.10" with ".zip" gives "/tovadownload/OrraTovaUpgrade3.2.10.zip".
    return QStringLiteral("/tovadownload/OrraTovaUpgrade") + m_recommendVersion
           + m_packageExtension;
}

QString UpdateHosts::installerPath() const
{
    return QStringLiteral("/tovadownload/OrraTovaSetUp") + m_recommendVersion
           + QStringLiteral(".exe");
}

void UpdateHosts::serve(const QString &host, const QString &path, const QByteArray &body,
                        int pieceSize, int pieceIntervalMs)
{
    HttpFake::Answer answer;
    answer.body = body;
    answer.pieceSize = pieceSize;
    answer.pieceIntervalMs = pieceIntervalMs;
    m_fake.setAnswer(host, path, answer);
}

void UpdateHosts::silence(const QString &host, const QString &path)
{
    HttpFake::Answer answer;
    answer.silent = true;
    m_fake.setAnswer(host, path, answer);
}

int UpdateHosts::requests(const QString &host, const QString &path) const
{
    return m_fake.count(host, path);
}

int UpdateHosts::proxiedRequests(const QString &host, const QString &path) const
{
    int count = 0;
    // Host and path must match exactly, while a query string is ignored because QUrl::path()
    // leaves it out.
    for (const HttpFake::Request &request : m_fake.requests()) {
        count += request.proxied && request.url.host() == host && request.url.path() == path
                     ? 1
                     : 0;
    }
    return count;
}
