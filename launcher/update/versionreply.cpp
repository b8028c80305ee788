#include "update/versionreply.h"

#include "deltaoffer.h"
#include "logcategories.h"
#include "loggedurl.h"
#include "update/packageaddresses.h"

#include <json/json.h>

#include <QtDebug>

namespace {

using Service = tova_ns::TovaVersionService;

// JsonCpp turns numbers into text by itself; the reply only counts when a text field holds a
// string, a boolean or nothing.
bool readText(const Json::Value &root, const char *key, void (Service::*set)(std::string),
              Service &service)
{
    const Json::Value &value = root[key];
    if (!value.isString() && !value.isBool() && !value.isNull())
        return false;
    (service.*set)(value.asString());
    return true;
}

bool readSize(const Json::Value &root, Service &service)
{
    const Json::Value &value = root["fileSize"];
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
    if (value.isNull())
        return std::nullopt;
    std::optional<FleetShare> share;
    if (const std::optional<double> number = shareNumber(value, textAllowed))
        share = FleetShare::fromPercent(*number);
    if (!share) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        qCWarning(updateLog, "%s %s is no share from 0 to 100: %s", key,
                  Json::writeString(writer, value).c_str(), whatZeroMeans);
        share = FleetShare::fromPercent(0);
    }
    return share;
}

bool fill(const Json::Value &root, Service &service)
{
    // A null root reads like an empty object: it parses and is rejected for its empty status.
    if (!root.isConvertibleTo(Json::objectValue))
        return false;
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
    service->setRolloutShare(
        readShare(root, "rolloutPercent", "recommended upgrades are held back"));
    service->setReportShare(
        readShare(root, "crashReportPercent", "no crash report is mailed", true));
    service->setDeltas(Delta::parseOffers(root));
    return service;
}

std::shared_ptr<tova_ns::TovaVersionService> readVersionReply(QNetworkReply::NetworkError error,
                                                              const QByteArray &body)
{
    if (error != QNetworkReply::NoError) {
        qDebug("Fail to connect server!");
        return nullptr;
    }
    const std::string text(body.constData(), qstrnlen(body.constData(), body.size()));
    if (text.empty())
        return nullptr;
    std::shared_ptr<tova_ns::TovaVersionService> service = parseVersionReply(text);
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
    return service;
}
