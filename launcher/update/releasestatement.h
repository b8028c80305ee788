#pragma once

#include "desknumber.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What a deployment states, under its key, about one release: the versions that may log in,
// the package and the deltas with their sizes and SHA-256, the fleet shares, and until when
// the statement holds. The signature covers the statement's bytes exactly as the signer wrote
// them; the version reply carries those bytes in Base64, so no server in between can change
// one by writing the JSON anew.
struct ReleaseStatement
{
    struct File
    {
        QString name; // a plain file name
        qint64 size = 0;
        QByteArray sha256; // 32 bytes

        // Whether the file at path has this size and SHA-256.
        bool matches(const QString &path) const;
    };
    struct Delta
    {
        QString fromVersion;
        File file;
    };

    QString recommendVersion;
    QString minVersion;
    QString maxVersion;
    File package; // "OrraTovaUpgrade" + recommendVersion + ".zip" or ".7z"
    QList<Delta> deltas;
    std::optional<FleetShare> rolloutShare;
    std::optional<FleetShare> reportShare;
    QDateTime issued;  // UTC, when it was signed
    QDateTime expires; // UTC

    // The statement's bytes, as they are signed.
    QByteArray toJson() const;
    // Empty when the bytes are not a complete statement: every field present with its type,
    // versions of dotted digits, the package named after recommendVersion, deltas ending in
    // ".delta", sizes above 0, SHA-256 of 64 hexadecimal digits, shares from 0 to 100, times
    // in UTC.
    static std::optional<ReleaseStatement> fromJson(const QByteArray &bytes);
};

// The version reply's "releaseStatement": {"statement": Base64 of the statement's bytes,
// "signature": one or two Base64 signatures of those bytes, separated by a blank}.
struct SignedStatement
{
    bool present = false; // the reply names one, whatever its shape
    QByteArray bytes;     // empty when the entry is no Base64
    QByteArray signature;

    enum class Status { Valid, Missing, NotSigned, Malformed, Expired };
    struct Checked
    {
        Status status = Status::Missing;
        ReleaseStatement statement; // complete when Valid, and when Expired for its expiry
    };
    // Valid only when a signature verifies under one of the keys, the bytes form a complete
    // statement, and now lies before its expiry.
    Checked check(const QString &publicKeys, const QDateTime &now) const;
};

const char *statusName(SignedStatement::Status status);
