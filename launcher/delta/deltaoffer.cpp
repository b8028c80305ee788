/*
 * Turns the version reply's JSON into a list of usable offers and picks one. parseOffers() passes
 * each list item through readOffer(), which drops an unusable item without affecting the rest;
 * chooseOffer() then takes the first that fits, so the reply's order decides between several
 * matches.
 */
#include "deltaoffer.h"

#include <json/json.h>

#include <QRegularExpression>

namespace Delta {

namespace {

bool isDottedDigits(const QString &version)
{
    // Nine digits at most keep each part below 2^32, so toUInt() in sameVersion() cannot overflow.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return pattern.match(version).hasMatch();
}

// The download is saved under the text after the address's last separator, in the temporary
// folder: it must be a plain file name.
bool namesPlainFile(const QString &url)
{
    // Without a separator cut is -1 and the whole text is the name; an address that ends in a
    // separator gives an empty name and is refused.
    const qsizetype cut =
        qMax(url.lastIndexOf(QLatin1Char('/')), url.lastIndexOf(QLatin1Char('\\')));
    const QString name = url.mid(cut + 1);
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
}

QString text(const Json::Value &value)
{
    return value.isString() ? QString::fromStdString(value.asString()) : QString();
}

std::optional<Offer> readOffer(const Json::Value &item)
{
    if (!item.isObject())
        return std::nullopt;
    Offer offer;
    offer.fromVersion = text(item["from"]);
    offer.url = text(item["url"]);
    const Json::Value &size = item["size"];
    // A missing, fractional or out-of-range size becomes 0, which the check below refuses. The
    // type is tested first because asInt64() throws on a value it cannot convert.
    offer.size = size.isIntegral() && size.isInt64() ? qint64(size.asInt64()) : 0;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    const QString sha256 = text(item["sha256"]);
    // fromHex() skips characters that are not hexadecimal, so the text is matched before it is
    // converted.
    offer.sha256 = hex.match(sha256).hasMatch() ? QByteArray::fromHex(sha256.toLatin1())
                                                : QByteArray();
    // A missing or null signature leaves the field empty; one of another type drops the whole
    // offer.
    const Json::Value &signature = item["signature"];
    if (!signature.isNull() && !signature.isString())
        return std::nullopt;
    offer.signature = text(signature).toLatin1();
    if (!isDottedDigits(offer.fromVersion) || !namesPlainFile(offer.url) || offer.size <= 0
        || offer.sha256.isEmpty())
        return std::nullopt;
    return offer;
}

} // namespace

QList<Offer> parseOffers(const Json::Value &reply)
{
    QList<Offer> offers;
    if (!reply.isObject() || !reply["deltas"].isArray())
        return offers;
    for (const Json::Value &item : reply["deltas"]) {
        if (const std::optional<Offer> offer = readOffer(item))
            offers.append(*offer);
    }
    return offers;
}

std::optional<Offer> chooseOffer(const QList<Offer> &offers, const QString &installedVersion,
                                 qint64 fullPackageSize)
{
    // With a full package of 101 bytes an offer of 50 passes (50 < 51); with 100 it does not (50 <
    // 50).
    for (const Offer &offer : offers) {
        // size < full / 2, without overflow or rounding
        if (sameVersion(offer.fromVersion, installedVersion)
            && offer.size < fullPackageSize - offer.size)
            return offer;
    }
    return std::nullopt;
}

bool sameVersion(const QString &a, const QString &b)
{
    if (!isDottedDigits(a) || !isDottedDigits(b))
        return false;
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Missing parts are not taken as zero: "2.21" and "2.21.0" differ.
    if (left.size() != right.size())
        return false;
    for (qsizetype i = 0; i < left.size(); ++i) {
        if (left[i].toUInt() != right[i].toUInt())
            return false;
    }
    return true;
}

} // namespace Delta
