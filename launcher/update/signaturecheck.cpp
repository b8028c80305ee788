#include "update/signaturecheck.h"

#include "update/packagesignature.h"

#include <QFile>

namespace {
// Far above any encoding of a 64-byte signature; a longer file is no signature.
constexpr qint64 maxSignatureFileSize = 4096;
} // namespace

SignatureCheck::SignatureCheck(const QString &publicKey, QObject *parent)
    : QObject(parent)
    , m_publicKey(publicKey)
{
    connect(&m_downloader, &DownloadManager::finished, this, &SignatureCheck::signatureFetched);
    connect(&m_downloader, &DownloadManager::dataArrived, this, &SignatureCheck::dataArrived);
    // A host that sends no end must not fill the disk with what can be no signature.
    m_downloader.setExpectedSize(maxSignatureFileSize);
}

void SignatureCheck::check(const QUrl &fileUrl, const QString &filePath)
{
    m_filePath = filePath;
    QUrl signatureUrl = fileUrl;
    signatureUrl.setPath(fileUrl.path() + QStringLiteral(".sig"));
    if (!m_downloader.download(signatureUrl, signaturePath()))
        emit checked(false);
}

bool SignatureCheck::verifyKept(const QString &filePath, const QString &publicKey)
{
    QFile signatureFile(filePath + QStringLiteral(".sig"));
    return signatureFile.open(QIODevice::ReadOnly)
           && PackageSignature::verifyFile(filePath, signatureFile.read(maxSignatureFileSize + 1),
                                           publicKey);
}

void SignatureCheck::signatureFetched(bool ok)
{
    QFile signatureFile(signaturePath());
    const QByteArray signature = ok && signatureFile.open(QIODevice::ReadOnly)
                                     ? signatureFile.read(maxSignatureFileSize + 1)
                                     : QByteArray();
    // Windows renames no file that is open: the receiver moves the signature beside the package.
    signatureFile.close();
    const bool valid = signature.size() <= maxSignatureFileSize
                       && PackageSignature::verifyFile(m_filePath, signature, m_publicKey);
    // A valid signature stays beside the file, so that a package kept in the temporary folder
    // can be checked again before a later start installs it.
    if (!valid) {
        signatureFile.remove();
        qDebug("Package signature does not verify: %s", qPrintable(m_filePath));
    }
    emit checked(valid);
}
