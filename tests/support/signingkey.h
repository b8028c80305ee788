#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// A deployment's signing key pair, made here as the signing tool makes one, and what a
// deployment signs with it: files, and the release statement of a version reply.
struct SigningKey
{
    QByteArray publicKey;
    QByteArray secretKey;

    SigningKey();

    QString publicText() const { return QString::fromLatin1(publicKey.toBase64()); }
    QByteArray sign(const QByteArray &content) const;

    // The reply with the statement of its versions, of the package named packageName and, when
    // given, of the delta from 2.20.0 named deltaName, signed when issued and valid for a day.
    QByteArray signedReply(const QByteArray &reply, const QString &packageName,
                           const QByteArray &package, const QString &deltaName = QString(),
                           const QByteArray &delta = QByteArray(),
                           const QDateTime &issued = QDateTime::currentDateTimeUtc()) const;
};
