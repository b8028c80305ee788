#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures over downloaded packages and installers: a file is trusted only
// when its signature verifies against the deployment's public key.
namespace PackageSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;

// The 32-byte key from its Base64 text; empty when the text is not such a key.
QByteArray decodePublicKey(const QString &base64);

// A ".sig" file holds the 64 signature bytes raw or as Base64 text; empty when it holds neither.
QByteArray decodeSignature(const QByteArray &content);

// Whether the signature (as read from the ".sig" file) is valid for the whole file under the
// key. A malformed key or signature, or an unreadable file, does not verify.
bool verifyFile(const QString &path, const QByteArray &signatureFileContent,
                const QString &publicKeyBase64);

// The same check over bytes in memory.
bool verifyData(const uchar *data, qint64 size, const QByteArray &signatureFileContent,
                const QString &publicKeyBase64);

} // namespace PackageSignature
