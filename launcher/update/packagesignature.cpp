#include "update/packagesignature.h"

#include <QFile>

#include <sodium.h>

namespace PackageSignature {

namespace {

QByteArray strictBase64(const QByteArray &text, int expectedSize)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text.trimmed(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == expectedSize ? decoded.decoded : QByteArray();
}

} // namespace

QByteArray decodePublicKey(const QString &base64)
{
    return strictBase64(base64.toLatin1(), publicKeySize);
}

QByteArray decodeSignature(const QByteArray &content)
{
    if (content.size() == signatureSize)
        return content;
    return strictBase64(content, signatureSize);
}

bool verifyFile(const QString &path, const QByteArray &signatureFileContent,
                const QString &publicKeyBase64)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Mapping the file lets a package of any size be checked without reading it into memory.
    const qint64 size = file.size();
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    return data && verifyData(data, size, signatureFileContent, publicKeyBase64);
}

bool verifyData(const uchar *data, qint64 size, const QByteArray &signatureFileContent,
                const QString &publicKeyBase64)
{
    const QByteArray key = decodePublicKey(publicKeyBase64);
    const QByteArray signature = decodeSignature(signatureFileContent);
    if (key.isEmpty() || signature.isEmpty() || size < 0 || sodium_init() < 0)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const uchar *>(signature.constData()),
                                       data, static_cast<unsigned long long>(size),
                                       reinterpret_cast<const uchar *>(key.constData()))
           == 0;
}

} // namespace PackageSignature
