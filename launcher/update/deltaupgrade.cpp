/*
 * Picks a delta offer from the version reply and later checks the downloaded file against that
 * same offer. choose() narrows the offers and returns one or nothing; verify() returns a reason
 * for refusal, or an empty string. Neither keeps state, so the caller must hold the offer between
 * the two calls and supply the spent hash itself.
 */
#include "update/deltaupgrade.h"

#include "deploymentsettings.h"
#include "logcategories.h"
#include "update/packageaddresses.h"
#include "update/packagesignature.h"

#include <QCryptographicHash>
#include <QFile>

namespace DeltaUpgrade {

namespace {

// The installer tells a delta from a package by its name.
bool isUsable(const Delta::Offer &offer, const QString &packageUrl, bool signedUpdates)
{
    return offer.url.endsWith(QLatin1String(".delta"), Qt::CaseSensitive)
           && !deltaAddress(packageUrl, offer.url).isEmpty()
           && (!signedUpdates || !offer.signature.isEmpty());
}

} // namespace

std::optional<Delta::Offer> choose(const tova_ns::TovaVersionService &service,
                                   const QString &packageUrl, const Desk &desk)
{
    QList<Delta::Offer> usable = service.deltas();
    // Filtering comes before the choice, so an unsigned offer listed ahead of a signed one cannot
    // take its place when signatures are required.
    usable.removeIf([&](const Delta::Offer &offer) {
        return !isUsable(offer, packageUrl, desk.signedUpdates);
    });
    const std::optional<Delta::Offer> offer =
        Delta::chooseOffer(usable, desk.installedVersion, service.fileSize());
    if (!offer)
        return std::nullopt;
    // toHex() yields lowercase digits, so the stored hash is lowered to match.
    if (QString::fromLatin1(offer->sha256.toHex()) == desk.spentSha256.toLower()) {
        qCInfo(updateLog, "The delta from %s was fetched before: the full package instead",
               qUtf8Printable(offer->fromVersion));
        return std::nullopt;
    }
    qCInfo(updateLog, "Delta from %s, %lld bytes, in place of the package of %d bytes",
           qUtf8Printable(offer->fromVersion), offer->size, service.fileSize());
    return offer;
}

QString verify(const QString &path, const Delta::Offer &offer,
               const DeploymentSettings &settings)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QStringLiteral("it cannot be read");
    // result() is the raw 32-byte digest, so the offer must hold raw bytes too, not hexadecimal
    // text.
    if (file.size() != offer.size || hash.result() != offer.sha256)
        return QStringLiteral("its size or SHA-256 differs from the reply's");
    if (settings.signedUpdates
        && !PackageSignature::verifyFile(path, offer.signature, settings.updatePublicKey))
        return QStringLiteral("its signature does not verify");
    return QString();
}

} // namespace DeltaUpgrade
