/*
 * Makes an Ed25519 key pair with libsodium and signs with it. signedReply() takes the versions out
 * of a JSON reply, adds the size and SHA-256 hash of the package and of an optional delta, and
 * puts the signed statement back into the same reply, whose other members stay.
 */
#include "signingkey.h"

#include "update/releasestatement.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <sodium.h>

SigningKey::SigningKey()
    : publicKey(crypto_sign_PUBLICKEYBYTES, '\0')
    , secretKey(crypto_sign_SECRETKEYBYTES, '\0')
{
    // sodium_init() returns 1 when the library is already initialised, so a second key in the same
    // process is made as well; only a negative result skips the key pair.
    if (sodium_init() >= 0)
        crypto_sign_keypair(reinterpret_cast<uchar *>(publicKey.data()),
                            reinterpret_cast<uchar *>(secretKey.data()));
}

QByteArray SigningKey::sign(const QByteArray &content) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    // The length pointer may be null because a detached signature always has crypto_sign_BYTES
    // bytes.
    crypto_sign_detached(reinterpret_cast<uchar *>(signature.data()), nullptr,
                         reinterpret_cast<const uchar *>(content.constData()), content.size(),
                         reinterpret_cast<const uchar *>(secretKey.constData()));
    return signature;
}

QByteArray SigningKey::signedReply(const QByteArray &reply, const QString &packageName,
                                   const QByteArray &package, const QString &deltaName,
                                   const QByteArray &delta, const QDateTime &issued) const
{
    QJsonObject object = QJsonDocument::fromJson(reply).object();
    const auto file = [](const QString &name, const QByteArray &content) {
        return ReleaseStatement::File{name, content.size(),
                                      QCryptographicHash::hash(content, QCryptographicHash::Sha256)};
    };
    ReleaseStatement statement;
    statement.recommendVersion = object["recommendVersion"].toString();
    statement.minVersion = object["minVersion"].toString();
    statement.maxVersion = object["maxVersion"].toString();
    statement.package = file(packageName, package);
    if (!deltaName.isEmpty())
        statement.deltas.append({QStringLiteral("2.20.0"), file(deltaName, delta)});
    statement.issued = issued;
    statement.expires = issued.addDays(1);
    // The statement is serialised once, and these same bytes are both signed and sent. A signature
    // covers exact bytes, so serialising again could break it; Base64 carries them through the
    // outer JSON unchanged.
    const QByteArray bytes = statement.toJson();
    object.insert(QStringLiteral("releaseStatement"),
                  QJsonObject{{QStringLiteral("statement"), QString::fromLatin1(bytes.toBase64())},
                              {QStringLiteral("signature"),
                               QString::fromLatin1(sign(bytes).toBase64())}});
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
