#pragma once

#include "update/downloadmanager.h"

#include <QObject>
#include <QString>
#include <QUrl>

// Checks a downloaded file before anything of it is installed or started: fetches its detached
// signature from the file's address plus ".sig" and verifies the file against the deployment's
// public key.
class SignatureCheck final : public QObject
{
    Q_OBJECT

public:
    SignatureCheck(const QString &publicKey, QObject *parent);

    // Ends in checked(); the signature is fetched to filePath + ".sig" and kept there when it
    // is valid.
    void check(const QUrl &fileUrl, const QString &filePath);

    // Whether a file already on disk verifies against the signature lying beside it.
    static bool verifyKept(const QString &filePath, const QString &publicKey);

signals:
    void checked(bool valid);
    // Bytes of the signature arrived: the transfer is alive.
    void dataArrived();

private:
    void signatureFetched(bool ok);
    QString signaturePath() const { return m_filePath + QStringLiteral(".sig"); }

    DownloadManager m_downloader{nullptr};
    QString m_publicKey;
    QString m_filePath;
};
