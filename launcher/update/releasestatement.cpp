/*
 * Writes and reads a release statement as JSON and checks a signed one against the deployment's
 * keys. toJson() and fromJson() mirror each other, and the reader is strict: a missing or
 * malformed required field rejects the whole statement. SignedStatement::check() verifies the
 * signature over the raw bytes, parses them only if it holds, and then compares the expiry with
 * the given time. File::matches() ties a file on disk to the size and hash that the statement
 * names.
 */
#include "update/releasestatement.h"

#include "deltaoffer.h"
#include "plainfilename.h"
#include "update/packagesignature.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>

namespace {

bool isDottedDigits(const QString &text)
{
    // At most nine digits keep each part within a 32-bit int: 999999999 passes, 1000000000 does
    // not.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return pattern.match(text).hasMatch();
}

std::optional<QString> readText(const Json::Value &object, const char *key)
{
    const Json::Value &value = object[key];
    // jsoncpp gives a null value for an absent key, so absent and wrongly typed end alike.
    if (!value.isString())
        return std::nullopt;
    return QString::fromStdString(value.asString());
}

std::optional<QString> readVersion(const Json::Value &object, const char *key)
{
    std::optional<QString> version = readText(object, key);
    return version && isDottedDigits(*version) ? version : std::nullopt;
}

std::optional<ReleaseStatement::File> readFile(const Json::Value &object)
{
    if (!object.isObject())
        return std::nullopt;
    const std::optional<QString> name = readText(object, "name");
    const std::optional<QString> sha256 = readText(object, "sha256");
    const Json::Value &size = object["size"];
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    // isInt64() rules out values beyond the range before asInt64() is called, and a size of 0 or
    // 1.5 is refused. The hash must be in lower case, as toHex() writes it.
    if (!name || !isPlainFileName(*name) || !sha256 || !hex.match(*sha256).hasMatch()
        || !size.isIntegral() || !size.isInt64() || size.asInt64() <= 0)
        return std::nullopt;
    return ReleaseStatement::File{*name, qint64(size.asInt64()),
                                  QByteArray::fromHex(sha256->toLatin1())};
}

// Absent is no share; a value that is no share from 0 to 100 spoils the statement.
bool readShare(const Json::Value &object, const char *key, std::optional<FleetShare> &share)
{
    const Json::Value &value = object[key];
    // The call succeeds with share left empty, so the return value tells an error and share tells
    // presence.
    if (value.isNull())
        return true;
    share = value.isNumeric() ? FleetShare::fromPercent(value.asDouble()) : std::nullopt;
    return share.has_value();
}

Json::Value fileJson(const ReleaseStatement::File &file)
{
    Json::Value value(Json::objectValue);
    value["name"] = file.name.toStdString();
    value["size"] = Json::Int64(file.size);
    value["sha256"] = file.sha256.toHex().toStdString();
    return value;
}

} // namespace

bool ReleaseStatement::File::matches(const QString &path) const
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The size is compared first, so a file of another length is refused without being hashed.
    // addData() reads in pieces, which keeps a large package out of memory.
    return file.open(QIODevice::ReadOnly) && file.size() == size && hash.addData(&file)
           && hash.result() == sha256;
}

QByteArray ReleaseStatement::toJson() const
{
    Json::Value root(Json::objectValue);
    root["recommendVersion"] = recommendVersion.toStdString();
    root["minVersion"] = minVersion.toStdString();
    root["maxVersion"] = maxVersion.toStdString();
    root["package"] = fileJson(package);
    // Set even when there are no deltas, since fromJson() demands an array here.
    root["deltas"] = Json::Value(Json::arrayValue);
    for (const Delta &delta : deltas) {
        Json::Value entry = fileJson(delta.file);
        entry["from"] = delta.fromVersion.toStdString();
        root["deltas"].append(entry);
    }
    // Written only when set, because a share of 0 differs from no share.
    if (rolloutShare)
        root["rolloutPercent"] = rolloutShare->percent();
    if (reportShare)
        root["crashReportPercent"] = reportShare->percent();
    // toUTC() makes the text end in "Z", which fromJson() reads back as UTC; this format drops
    // milliseconds.
    root["issued"] = issued.toUTC().toString(Qt::ISODate).toStdString();
    root["expires"] = expires.toUTC().toString(Qt::ISODate).toStdString();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    return QByteArray::fromStdString(Json::writeString(builder, root)) + '\n';
}

std::optional<ReleaseStatement> ReleaseStatement::fromJson(const QByteArray &bytes)
{
    Json::CharReaderBuilder builder;
    // Further text after the JSON value fails the parse; the newline that toJson() adds is white
    // space and does no harm.
    builder["failIfExtra"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &root, nullptr)
        || !root.isObject())
        return std::nullopt;
    ReleaseStatement statement;
    const std::optional<QString> recommend = readVersion(root, "recommendVersion");
    const std::optional<QString> minimum = readVersion(root, "minVersion");
    const std::optional<QString> maximum = readVersion(root, "maxVersion");
    const std::optional<File> package = readFile(root["package"]);
    const std::optional<QString> issued = readText(root, "issued");
    const std::optional<QString> expires = readText(root, "expires");
    if (!recommend || !minimum || !maximum || !package || !issued || !expires
        || !root["deltas"].isArray())
        return std::nullopt;
    statement.recommendVersion = *recommend;
    statement.minVersion = *minimum;
    statement.maxVersion = *maximum;
    statement.package = *package;
    const QString packageStem = QStringLiteral("OrraTovaUpgrade") + *recommend;
    if (package->name != packageStem + QLatin1String(".zip")
        && package->name != packageStem + QLatin1String(".7z"))
        return std::nullopt;
    statement.issued = QDateTime::fromString(*issued, Qt::ISODate);
    statement.expires = QDateTime::fromString(*expires, Qt::ISODate);
    for (const QDateTime &time : {statement.issued, statement.expires}) {
        // A time without a zone is read as local time and one ending in "+02:00" as an offset;
        // both are refused, so the expiry does not depend on the machine's time zone.
        if (!time.isValid() || time.timeSpec() != Qt::UTC)
            return std::nullopt;
    }
    for (const Json::Value &entry : root["deltas"]) {
        const std::optional<File> file = readFile(entry);
        const std::optional<QString> from = readVersion(entry, "from");
        if (!file || !from || !file->name.endsWith(QLatin1String(".delta")))
            return std::nullopt;
        statement.deltas.append({*from, *file});
    }
    if (!readShare(root, "rolloutPercent", statement.rolloutShare)
        || !readShare(root, "crashReportPercent", statement.reportShare))
        return std::nullopt;
    return statement;
}

SignedStatement::Checked SignedStatement::check(const QString &publicKeys,
                                                const QDateTime &now) const
{
    Checked checked;
    if (!present)
        return checked;
    // The signature covers the bytes as received, so even a change in spacing breaks it. A
    // malformed key or signature also ends as NotSigned.
    if (!PackageSignature::verifyData(reinterpret_cast<const uchar *>(bytes.constData()),
                                      bytes.size(), signature, publicKeys)) {
        checked.status = Status::NotSigned;
        return checked;
    }
    const std::optional<ReleaseStatement> statement = ReleaseStatement::fromJson(bytes);
    if (!statement) {
        checked.status = Status::Malformed;
        return checked;
    }
    checked.statement = *statement;
    // The moment of expiry itself counts as expired. The statement is filled in either way, so
    // only status tells the two apart.
    checked.status = now < statement->expires ? Status::Valid : Status::Expired;
    return checked;
}

const char *statusName(SignedStatement::Status status)
{
    switch (status) {
    case SignedStatement::Status::Valid:
        return "valid";
    case SignedStatement::Status::Missing:
        return "missing";
    case SignedStatement::Status::NotSigned:
        return "not signed by the deployment's key";
    case SignedStatement::Status::Malformed:
        return "incomplete";
    case SignedStatement::Status::Expired:
        return "expired";
    }
    return "unknown";
}
