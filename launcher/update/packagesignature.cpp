/*
 * Checks Ed25519 signatures over a file or over bytes in memory with libsodium. verifyFile() maps
 * the file and hands it to verifyData(), which decodes keys and signatures and accepts the first
 * pair that verifies. Malformed text decodes to an empty list, which leaves no pair to try, so bad
 * input ends in false without an error path of its own.
 */
#include "update/packagesignature.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

namespace PackageSignature {

namespace {

// Up to maxCount Base64 texts of expectedSize bytes each, split at the separators; empty when
// any of them is not one.
QList<QByteArray> decodeList(const QByteArray &text, const QRegularExpression &separators,
                             int expectedSize)
{
    const QStringList parts = QString::fromLatin1(text).split(separators, Qt::SkipEmptyParts);
    QList<QByteArray> decoded;
    if (parts.size() > maxCount)
        return decoded;
    for (const QString &part : parts) {
        const auto bytes = QByteArray::fromBase64Encoding(
            part.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes || bytes.decoded.size() != expectedSize)
            return {};
        decoded.append(bytes.decoded);
    }
    return decoded;
}

} // namespace

QList<QByteArray> decodePublicKeys(const QString &base64List)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return decodeList(base64List.toLatin1(), separators, publicKeySize);
}

QList<QByteArray> decodeSignatures(const QByteArray &content)
{
    // Raw content is told by its length alone: 64 bytes need at least 86 Base64 characters, so a
    // signature's text cannot be taken for raw bytes.
    if (content.size() == signatureSize)
        return {content};
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    return decodeList(content, separators, signatureSize);
}

bool verifyFile(const QString &path, const QByteArray &signatureFileContent,
                const QString &publicKeys)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Mapping the file lets a package of any size be checked without reading it into memory.
    const qint64 size = file.size();
    // An empty file cannot be mapped, so a non-null pointer stands in for it. A failed mapping
    // gives null and so false.
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    return data && verifyData(data, size, signatureFileContent, publicKeys);
}

bool verifyData(const uchar *data, qint64 size, const QByteArray &signatureFileContent,
                const QString &publicKeys)
{
    const QList<QByteArray> keys = decodePublicKeys(publicKeys);
    const QList<QByteArray> signatures = decodeSignatures(signatureFileContent);
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure.
    if (size < 0 || sodium_init() < 0)
        return false;
    for (const QByteArray &signature : signatures) {
        for (const QByteArray &key : keys) {
            // libsodium takes no lengths for signature and key and reads 64 and 32 bytes; the
            // decoders have ensured these sizes.
            if (crypto_sign_verify_detached(
                    reinterpret_cast<const uchar *>(signature.constData()), data,
                    static_cast<unsigned long long>(size),
                    reinterpret_cast<const uchar *>(key.constData()))
                == 0)
                return true;
        }
    }
    return false;
}

} // namespace PackageSignature
