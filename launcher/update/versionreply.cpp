/*
 * Turns the version server's reply into a filled service object, or into a null pointer when the
 * login cannot use it. readVersionReply leads: it drops network errors and empty bodies, has
 * parseVersionReply read the JSON, then tests the status and the package names. With signed
 * updates, takeSignedStatement comes last and writes the signed values over the parsed ones, so
 * that callers read one object in either case. What then still comes from the unsigned reply is
 * the status, fileUrl, and the addresses and signatures of the deltas.
 */
#include "update/versionreply.h"

#include "deltaoffer.h"
#include "logcategories.h"
#include "loggedurl.h"
#include "update/packageaddresses.h"

#include <json/json.h>

#include <QtDebug>

#include <algorithm>
#include <limits>

namespace {

using Service = tova_ns::TovaVersionService;

// JsonCpp turns numbers into text by itself; the reply only counts when a text field holds a
// string, a boolean or nothing.
bool readText(const Json::Value &root, const char *key, void (Service::*set)(std::string),
              Service &service)
{
    // A missing key reads as null here, so an absent field becomes an empty text and does not fail
    // the reply. A number such as 7 does fail it.
    const Json::Value &value = root[key];
    if (!value.isString() && !value.isBool() && !value.isNull())
        return false;
    (service.*set)(value.asString());
    return true;
}

bool readSize(const Json::Value &root, Service &service)
{
    const Json::Value &value = root["fileSize"];
    // A missing size counts as 0, which takeSignedStatement reads as "none given". A number
    // outside the range of int is not convertible and makes the whole reply unusable.
    if (value.isString() || !value.isConvertibleTo(Json::intValue))
        return false;
    service.setFileSize(value.asInt());
    return true;
}

// A number, or for the report share also a number written as a string ("20"): lowering that
// share is a brake an administrator reaches for in a hurry.
std::optional<double> shareNumber(const Json::Value &value, bool textAllowed)
{
    if (value.isNumeric())
        return value.asDouble();
    // ok stays false when text is not allowed or does not parse, so the 0 below is never taken for
    // a share of 0.
    bool ok = false;
    const double number = textAllowed && value.isString()
                              ? QByteArray::fromStdString(value.asString()).toDouble(&ok)
                              : 0;
    return ok ? std::optional<double>(number) : std::nullopt;
}

// Extensions that an older service does not send. A share that is no number from 0 to 100
// reads as 0 rather than as every desk, and leaves the rest of the reply, mandatory upgrades
// included, in force.
std::optional<FleetShare> readShare(const Json::Value &root, const char *key,
                                    const char *whatZeroMeans, bool textAllowed = false)
{
    const Json::Value &value = root[key];
    // An absent share must stay apart from 0: absent means every desk, 0 means none. So
    // "rolloutPercent" written as the text "20" ends as 0 with a warning, while
    // "crashReportPercent" takes the same text as 20.
    if (value.isNull())
        return std::nullopt;
    std::optional<FleetShare> share;
    if (const std::optional<double> number = shareNumber(value, textAllowed))
        share = FleetShare::fromPercent(*number);
    if (!share) {
        Json::StreamWriterBuilder writer;
        // An empty indentation writes the value on one line, which keeps the warning to one log
        // line.
        writer["indentation"] = "";
        qCWarning(updateLog, "%s %s is no share from 0 to 100: %s", key,
                  Json::writeString(writer, value).c_str(), whatZeroMeans);
        share = FleetShare::fromPercent(0);
    }
    return share;
}

// Kept as sent; only a deployment with a key reads it.
SignedStatement readSignedStatement(const Json::Value &root)
{
    const Json::Value &entry = root["releaseStatement"];
    SignedStatement statement;
    // Set before the shape is tested, so that an entry of the wrong shape still counts as present,
    // with its bytes and signature left empty.
    statement.present = !entry.isNull();
    if (!entry.isObject() || !entry["statement"].isString() || !entry["signature"].isString())
        return statement;
    // Without the abort flag Qt skips characters that are no Base64 and decodes the rest; with it,
    // such an entry leaves the bytes empty.
    const auto bytes = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(entry["statement"].asString()),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (bytes)
        statement.bytes = bytes.decoded;
    // Stays in Base64, because the text may hold two signatures with a blank between them.
    statement.signature = QByteArray::fromStdString(entry["signature"].asString());
    return statement;
}

void noteIgnored(const char *key, const QString &unsignedValue, const QString &signedValue)
{
    // Only logs. The values are compared as text, so "1.0" and "1.00" count as different.
    if (!unsignedValue.isEmpty() && unsignedValue != signedValue)
        qCWarning(updateLog, "The reply's unsigned %s %s is ignored: the release statement says %s",
                  key, qUtf8Printable(unsignedValue), qUtf8Printable(signedValue));
}

QString shareText(const std::optional<FleetShare> &share)
{
    // Two decimals are compared as well as shown: shares that differ only beyond them raise no
    // warning.
    return share ? QString::number(share->percent(), 'f', 2) : QStringLiteral("none");
}

void noteIgnored(const char *key, const std::optional<FleetShare> &unsignedShare,
                 const std::optional<FleetShare> &signedShare)
{
    if (unsignedShare)
        noteIgnored(key, shareText(unsignedShare), shareText(signedShare));
}

// The statement's deltas, each at the address the reply gives for a file of its name (a bare
// name when the reply gives none) and with the reply's signature of it.
QList<Delta::Offer> signedOffers(const QList<Delta::Offer> &replyOffers,
                                 const ReleaseStatement &statement)
{
    QList<Delta::Offer> offers;
    for (const ReleaseStatement::Delta &delta : statement.deltas) {
        // Version, size and SHA-256 come from the statement; the loop below takes just the address
        // and the signature from the reply. If several offers carry the same file name, the last
        // one wins.
        Delta::Offer offer{delta.fromVersion, delta.file.name, delta.file.size, delta.file.sha256,
                           QByteArray()};
        for (const Delta::Offer &replyOffer : replyOffers) {
            if (packageNameOf(replyOffer.url) == delta.file.name) {
                offer.url = replyOffer.url;
                offer.signature = replyOffer.signature;
            }
        }
        offers.append(offer);
    }
    // This pass changes no offer, it only logs. If the reply gives 500 bytes for a file that the
    // statement puts at 600, the offer above keeps 600 with the reply's address, and the reply's
    // entry is reported here.
    for (const Delta::Offer &replyOffer : replyOffers) {
        const bool stated = std::any_of(offers.cbegin(), offers.cend(), [&](const auto &offer) {
            return offer.url == replyOffer.url && offer.size == replyOffer.size
                   && offer.sha256 == replyOffer.sha256
                   && Delta::sameVersion(offer.fromVersion, replyOffer.fromVersion);
        });
        if (!stated)
            qCWarning(updateLog, "The reply's unsigned delta offer %s is ignored: the release "
                      "statement names no such delta", qUtf8Printable(replyOffer.url));
    }
    return offers;
}

bool fill(const Json::Value &root, Service &service)
{
    // A null root reads like an empty object: it parses and is rejected for its empty status.
    if (!root.isConvertibleTo(Json::objectValue))
        return false;
    // Stops at the first field of a wrong type and leaves the service half filled;
    // parseVersionReply then discards it.
    return readText(root, "errorMsg", &Service::setErrorMsg, service)
           && readText(root, "minVersion", &Service::setMinVersion, service)
           && readText(root, "maxVersion", &Service::setMaxVersion, service)
           && readText(root, "recommendVersion", &Service::setRecommendVersion, service)
           && readText(root, "fileUrl", &Service::setFileUrl, service)
           && readText(root, "upgradeFileUrl", &Service::setUpgradeFileUrl, service)
           && readSize(root, service);
}

} // namespace

std::shared_ptr<tova_ns::TovaVersionService> parseVersionReply(const std::string &text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::shared_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    auto service = std::make_shared<Service>();
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)
        || !fill(root, *service)) {
        qDebug("Parse JsonContent Error!");
        return nullptr;
    }
    // From here on nothing rejects the reply: a bad extension costs that extension, not the login
    // data.
    service->setRolloutShare(
        readShare(root, "rolloutPercent", "recommended upgrades are held back"));
    service->setReportShare(
        readShare(root, "crashReportPercent", "no crash report is mailed", true));
    service->setDeltas(Delta::parseOffers(root));
    service->setSignedStatement(readSignedStatement(root));
    return service;
}

bool takeSignedStatement(Service &service, const ReplyTrust &trust)
{
    // Every refusal comes before the first setter, so the service is unchanged when this returns
    // false.
    const SignedStatement::Checked checked =
        service.signedStatement().check(trust.publicKeys, trust.now);
    if (checked.status == SignedStatement::Status::Expired) {
        qCWarning(updateLog, "The release statement expired at %s: the login goes on as for an "
                  "unusable reply", qUtf8Printable(checked.statement.expires.toString(Qt::ISODate)));
        return false;
    }
    if (checked.status != SignedStatement::Status::Valid) {
        qCWarning(updateLog, "The version reply carries no valid release statement (%s): the "
                  "login goes on as for an unusable reply", statusName(checked.status));
        return false;
    }
    const ReleaseStatement &statement = checked.statement;
    // Keeps an older statement that has not yet expired from bringing back earlier versions. An
    // equal time passes, since the same statement arrives again at later logins. Without a valid
    // newestIssued the test is skipped.
    if (trust.newestIssued.isValid() && statement.issued < trust.newestIssued) {
        qCWarning(updateLog, "The release statement was issued at %s, before the newest one this "
                  "desk accepted (%s): the login goes on as for an unusable reply",
                  qUtf8Printable(statement.issued.toString(Qt::ISODate)),
                  qUtf8Printable(trust.newestIssued.toString(Qt::ISODate)));
        return false;
    }
    const auto text = [](const std::string &value) { return QString::fromLocal8Bit(value); };
    // The comparisons must run before the setters below, which overwrite the reply's values.
    noteIgnored("minVersion", text(service.minVersion()), statement.minVersion);
    noteIgnored("maxVersion", text(service.maxVersion()), statement.maxVersion);
    noteIgnored("recommendVersion", text(service.recommendVersion()),
                statement.recommendVersion);
    noteIgnored("upgradeFileUrl extension", extensionOf(text(service.upgradeFileUrl())),
                extensionOf(statement.package.name));
    // The service holds the size as an int: 3000000000 bytes become 2147483647 here, while the
    // statement keeps the full size.
    const int fileSize = int(qMin<qint64>(statement.package.size,
                                          std::numeric_limits<int>::max()));
    if (service.fileSize() != 0)
        noteIgnored("fileSize", QString::number(service.fileSize()), QString::number(fileSize));
    noteIgnored("rolloutPercent", service.rolloutShare(), statement.rolloutShare);
    noteIgnored("crashReportPercent", service.reportShare(), statement.reportShare);

    service.setMinVersion(statement.minVersion.toStdString());
    service.setMaxVersion(statement.maxVersion.toStdString());
    service.setRecommendVersion(statement.recommendVersion.toStdString());
    service.setUpgradeFileUrl(statement.package.name.toStdString());
    service.setFileSize(fileSize);
    service.setRolloutShare(statement.rolloutShare);
    service.setReportShare(statement.reportShare);
    // Reads the reply's own offers as the argument before the setter replaces them.
    service.setDeltas(signedOffers(service.deltas(), statement));
    service.setStatement(statement);
    qCInfo(updateLog, "Release statement of %s valid until %s",
           qUtf8Printable(statement.recommendVersion),
           qUtf8Printable(statement.expires.toString(Qt::ISODate)));
    return true;
}

std::shared_ptr<tova_ns::TovaVersionService> readVersionReply(QNetworkReply::NetworkError error,
                                                              const QByteArray &body,
                                                              const ReplyTrust &trust)
{
    if (error != QNetworkReply::NoError) {
        qDebug("Fail to connect server!");
        return nullptr;
    }
    // Ends the text at the first NUL byte, or at the body's end if there is none, so that padding
    // after the JSON does not reach the parser.
    const std::string text(body.constData(), qstrnlen(body.constData(), body.size()));
    if (text.empty())
        return nullptr;
    std::shared_ptr<tova_ns::TovaVersionService> service = parseVersionReply(text);
    // A reply without "errorMsg" has an empty status and is refused like one that reports an
    // error.
    if (!service || service->errorMsg() != "OK") {
        qDebug("Get TovaVersionServiceMsg Error!");
        return nullptr;
    }
    if (!offersPlainPackages(*service)) {
        qDebug("Version reply offers no plain package name: %s, %s, %s",
               service->recommendVersion().c_str(),
               loggedUrl(QUrl(QString::fromStdString(service->upgradeFileUrl()))).constData(),
               loggedUrl(QUrl(QString::fromStdString(service->fileUrl()))).constData());
        return nullptr;
    }
    // Without signed updates a statement in the reply is not checked: the values stand as sent and
    // statement() stays empty.
    if (trust.signedUpdates && !takeSignedStatement(*service, trust))
        return nullptr;
    return service;
}
