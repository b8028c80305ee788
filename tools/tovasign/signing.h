#pragma once

#include <QByteArray>
#include <QList>

// The signing side of signed updates: key pairs and detached Ed25519 signatures, checked so
// that no signature leaves this code unless the deployment's public key accepts it.
namespace Signing {

struct KeyPair
{
    QByteArray publicKey; // 32 bytes: what deployment.ini names as updatePublicKey
    QByteArray secretKey; // 64 bytes: the seed followed by the public key
};

KeyPair generateKeyPair();

// The key pair kept in a secret-key file (Base64 of the 64 secret-key bytes); empty halves
// when the text is not canonical Base64 of that size, or when its public half is not the one
// that its seed gives. A mismatched pair would sign what no launcher accepts, and such a
// signature next to a good one gives the private key away.
KeyPair readSecretKeyFile(const QByteArray &content);

// The secret-key file's content for a key pair.
QByteArray secretKeyFileContent(const KeyPair &keys);

// The detached signature of data, made and then verified with the pair's public key; empty
// when the pair is incomplete or the signature does not verify.
QByteArray sign(const KeyPair &keys, const unsigned char *data, qint64 size);

// What a ".sig" file or a reply's "signature" holds for the signatures of one file: the 64
// bytes raw for one signature; for two (a change of keys signs with the old and the new one)
// their Base64 texts separated by a blank, which the launcher reads either way.
QByteArray signatureFileContent(const QList<QByteArray> &signatures);
QByteArray signatureText(const QList<QByteArray> &signatures);

} // namespace Signing
