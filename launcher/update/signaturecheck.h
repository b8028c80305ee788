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

    // Ends in checked(); the signature file is fetched next to filePath and removed again.
    void check(const QUrl &fileUrl, const QString &filePath);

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
