#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Detached Ed25519 signatures over downloaded packages and installers: a file is trusted only
// when its signature verifies against the deployment's public key. During a change of keys a
// deployment names two keys and signs with both, so each may carry up to two of either.
namespace PackageSignature {

constexpr int publicKeySize = 32;
constexpr int signatureSize = 64;
constexpr int maxCount = 2; // keys named, signatures in one file

// The keys from their Base64 texts, one or two separated by a comma or blanks; empty when any
// of them is no such key, or when there are more than two.
QList<QByteArray> decodePublicKeys(const QString &base64List);

// A ".sig" file holds the 64 signature bytes raw, or one or two signatures as Base64 texts
// separated by blanks or line breaks; empty when it holds neither.
QList<QByteArray> decodeSignatures(const QByteArray &content);

// Whether one of the signatures (as read from the ".sig" file) is valid for the whole file
// under one of the keys. A malformed key or signature, or an unreadable file, does not verify.
bool verifyFile(const QString &path, const QByteArray &signatureFileContent,
                const QString &publicKeys);

// The same check over bytes in memory.
bool verifyData(const uchar *data, qint64 size, const QByteArray &signatureFileContent,
                const QString &publicKeys);

} // namespace PackageSignature
