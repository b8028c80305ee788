#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace Json {
class Value;
}

// The deltas a version reply offers beside the full package, and the choice among them.
namespace Delta {

struct Offer
{
    QString fromVersion;
    QString url;
    qint64 size = 0;
    QByteArray sha256;    // 32 bytes
    QByteArray signature; // as the reply carries it (Base64); empty when it carries none
};

// The reply's "deltas": a list of objects {"from", "url", "size", "sha256"} and an optional
// "signature". An entry that is not such an object (a version that is not dotted digits, an
// address that names no plain file, a size that is no positive integer, a SHA-256 that is not
// 64 hexadecimal digits) is left out, and so is a "deltas" that is no list: a reply without
// usable deltas leaves the full package, as before.
QList<Offer> parseOffers(const Json::Value &reply);

// The delta to download instead of the full package: the first that starts from the installed
// version and is smaller than half the full package; none when there is no such delta.
std::optional<Offer> chooseOffer(const QList<Offer> &offers, const QString &installedVersion,
                                 qint64 fullPackageSize);

// Whether two dotted versions name the same release: as many parts, each the same number
// ("2.21.038" is "2.21.38"). Texts that are not dotted digits name none.
bool sameVersion(const QString &a, const QString &b);

} // namespace Delta
