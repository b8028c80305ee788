#pragma once

#include "httpfake.h"

#include <QByteArray>
#include <QString>

// The deployment's web servers as the launcher meets them through its proxy setting: the update
// server with the version service and the downloads, and the mail host of the account's domain.
// One loopback HttpFake plays both.
class UpdateHosts final
{
public:
    static inline const QString updateServer = QStringLiteral("update.tova.example");
    static inline const QString domain = QStringLiteral("tova.example");
    static inline const QString mailHost = QStringLiteral("mail.tova.example");

    explicit UpdateHosts(int lifetimeMs = 240000);

    bool isListening() const { return m_fake.isListening(); }
    QByteArray proxyAddress() const { return m_fake.proxyAddress(); }
    HttpFake &fake() { return m_fake; }

    // The version service's reply for the domain, after delayMs; packages of the offered
    // version end in packageExtension (".zip", ".7z").
    void offerVersions(const QString &minVersion, const QString &maxVersion,
                       const QString &recommendVersion, const QString &packageExtension,
                       int delayMs = 0);
    // The part of the reply that tovarelease writes (versionreply.json: the package, its size
    // and the deltas), with the versions that may log in.
    void offerRelease(const QString &minVersion, const QString &maxVersion,
                      const QByteArray &releaseReply);
    QString upgradePath() const; // of the package on either host
    QString installerPath() const;

    // A file on a host, sent whole or trickled in pieces to show a transfer in progress.
    void serve(const QString &host, const QString &path, const QByteArray &body,
               int pieceSize = 0, int pieceIntervalMs = 0);
    // Takes the request for the file and never answers.
    void silence(const QString &host, const QString &path);

    // Requests for a file, and how many of them came through the proxy.
    int requests(const QString &host, const QString &path) const;
    int proxiedRequests(const QString &host, const QString &path) const;

private:
    HttpFake m_fake;
    QString m_recommendVersion;
    QString m_packageExtension;
};
