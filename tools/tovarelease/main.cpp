// Makes a release ready to publish: the full package, a delta from each earlier release given,
// their signatures when given the deployment's key, and the version reply's part that offers
// them.

#include "fullpackage.h"
#include "release.h"
#include "releasedelta.h"
#include "signing.h"
#include "update/releasestatement.h"

#include <json/json.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <limits>
#include <optional>

namespace {

constexpr int maxEarlierReleases = 5;

// One shared stream keeps the buffered lines in the order they were written.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    out().flush(); // the lines before an error stay before it
    static QTextStream stream(stderr);
    return stream;
}

// Accepts "7.2.10" but not "7..2", "v7" or an empty text. At most nine digits a part keep each
// number within 32 bits, and path separators stay out of the file and folder names that are built
// from versions.
bool isVersion(const QString &text)
{
    static const QRegularExpression dottedDigits(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})*$"));
    return dottedDigits.match(text).hasMatch();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
           && file.commit();
}

// A file that cannot be opened reads as empty, which run then reports like any other file that
// holds no key.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The signatures of data under each key; empty when one cannot be made.
QList<QByteArray> signData(const QList<Signing::KeyPair> &keys, const uchar *data, qint64 size)
{
    // The signatures keep the order of the keys. A partial list is not handed out: one failure
    // empties the result. No keys give an empty list as well, so callers ask for keys before they
    // take empty as a failure.
    QList<QByteArray> signatures;
    for (const Signing::KeyPair &pair : keys) {
        signatures.append(Signing::sign(pair, data, size));
        if (signatures.last().isEmpty())
            return {};
    }
    return signatures;
}

// Writes path.sig as tovasign does and gives the signatures back; empty when it cannot.
QList<QByteArray> signFile(const QList<Signing::KeyPair> &keys, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    // An empty range cannot be mapped, so an empty file is signed through a valid pointer to no
    // bytes. The mapping ends with the QFile, which therefore has to outlive the signing.
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    const QList<QByteArray> signatures = data ? signData(keys, data, size) : QList<QByteArray>();
    return !signatures.isEmpty()
                   && writeFile(path + QStringLiteral(".sig"),
                                Signing::signatureFileContent(signatures))
               ? signatures
               : QList<QByteArray>();
}

// Lowers ok on a bad value but does not raise it, so one flag can collect several checks. An empty
// text means the option was not given and leaves ok alone. The number flag is needed because "abc"
// converts to 0, which could otherwise pass for a share.
std::optional<FleetShare> readShare(const QString &text, bool *ok)
{
    if (text.isEmpty())
        return std::nullopt;
    bool number = false;
    const std::optional<FleetShare> share = FleetShare::fromPercent(text.toDouble(&number));
    *ok = *ok && number && share;
    return share;
}

// Everything the tool was asked for, read from the command line.
struct Request
{
    QString outFolder;
    QString urlPrefix;
    QStringList keyFiles;
    QString minVersion;
    QString maxVersion;
    std::optional<FleetShare> rolloutShare;
    std::optional<FleetShare> reportShare;
    // parse overwrites this with the option's value, whose own default is 30 too.
    int validDays = 30;
    QList<QPair<QString, QString>> releases; // version, source; the new one first
};

// Fills the request in two steps: first the options, judged together under one message, then the
// pairs of version and source. False means the reason has been printed and the request may be half
// filled, so it must not be run.
bool parse(const QCoreApplication &app, Request &request)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes into OUTFOLDER the full package of release VERSION (a folder or a ZIP package), "
        "a delta from each earlier release given (at most 5), and versionreply.json, the part "
        "of the version reply that offers them."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("key"),
                      QStringLiteral("Sign the package, the deltas and the release statement "
                                     "with this secret key of tovasign keygen; given twice "
                                     "while the deployment changes keys, with both."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("min-version"),
                      QStringLiteral("Lowest client that may log in without upgrading "
                                     "(needed with --key)."),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("max-version"),
                      QStringLiteral("Highest client that may log in without upgrading; a "
                                     "client above it is taken back to VERSION (needed with "
                                     "--key)."),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("rollout-percent"),
                      QStringLiteral("Share of desks offered the recommended upgrade (default: "
                                     "every desk)."),
                      QStringLiteral("percent")});
    parser.addOption({QStringLiteral("crash-report-percent"),
                      QStringLiteral("Share of desks that mail crash reports (default: every "
                                     "desk)."),
                      QStringLiteral("percent")});
    parser.addOption({QStringLiteral("valid-days"),
                      QStringLiteral("Days the signed release statement holds (default 30); "
                                     "publish a new one before then."),
                      QStringLiteral("days"), QStringLiteral("30")});
    parser.addOption({QStringLiteral("url-prefix"),
                      QStringLiteral("Where the deltas are published (default /tovadownload/)."),
                      QStringLiteral("prefix"), QStringLiteral("/tovadownload/")});
    parser.addPositionalArgument(QStringLiteral("OUTFOLDER"), QStringLiteral("Where to write."));
    parser.addPositionalArgument(QStringLiteral("VERSION RELEASE"),
                                 QStringLiteral("The new release."));
    parser.addPositionalArgument(QStringLiteral("[EARLIERVERSION EARLIERRELEASE]..."),
                                 QStringLiteral("Releases the deltas start from."));
    // Ends the program itself for --help and for unknown options, so what follows sees known
    // options only.
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    // The folder and the pairs always make an odd count: 3 for a release alone, 7 with two earlier
    // ones, where (7 - 3) / 2 = 2. The limit of five allows 13.
    if (args.size() < 3 || args.size() % 2 == 0
        || (args.size() - 3) / 2 > maxEarlierReleases) {
        err() << parser.helpText();
        return false;
    }
    request.outFolder = args[0];
    request.urlPrefix = parser.value(QStringLiteral("url-prefix"));
    request.keyFiles = parser.values(QStringLiteral("key"));
    request.minVersion = parser.value(QStringLiteral("min-version"));
    request.maxVersion = parser.value(QStringLiteral("max-version"));
    // Each check below can only turn this false, so an early failure is not lost to a later
    // success.
    bool valid = request.keyFiles.size() <= 2;
    request.rolloutShare = readShare(parser.value(QStringLiteral("rollout-percent")), &valid);
    request.reportShare = readShare(parser.value(QStringLiteral("crash-report-percent")), &valid);
    bool days = false;
    request.validDays = parser.value(QStringLiteral("valid-days")).toInt(&days);
    valid = valid && days && request.validDays > 0;
    // A version may be left out only when nothing is signed. One that is given has to be well
    // formed even without a key, since run copies it into the reply.
    for (const QString &version : {request.minVersion, request.maxVersion})
        valid = valid && (version.isEmpty() ? request.keyFiles.isEmpty() : isVersion(version));
    if (!valid) {
        err() << "at most two keys; with --key, --min-version and --max-version of dotted "
                 "digits; shares from 0 to 100; at least one valid day\n";
        return false;
    }
    // Starts behind OUTFOLDER and takes two arguments at a time. The order is kept, because run
    // treats the first pair as the new release.
    for (int i = 1; i < args.size(); i += 2) {
        if (!isVersion(args[i])) {
            err() << args[i] << " is no version of dotted digits\n";
            return false;
        }
        // A repeated version would share its scratch folder and delta name with the first one, and
        // a delta from the new version to itself makes no sense. The comparison is by text, so
        // "7.1" and "7.01" count as different.
        for (const auto &release : request.releases) {
            if (release.first == args[i]) {
                err() << "release " << args[i] << " is named twice\n";
                return false;
            }
        }
        request.releases.append({args[i], args[i + 1]});
    }
    return true;
}

// A package or delta as the reply and the statement name it.
struct Published
{
    QString path;
    QList<QByteArray> signatures;

    // Reads the file from disk on each call, so it belongs after the file is completely written.
    // The name goes in without its folder, as the place where the tool wrote it means nothing to a
    // client.
    ReleaseStatement::File file() const
    {
        QFile content(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (content.open(QIODevice::ReadOnly))
            hash.addData(&content);
        return {QFileInfo(path).fileName(), QFileInfo(path).size(), hash.result()};
    }
};

// Without keys this succeeds and leaves the signatures empty, which deltaOffer takes as the sign
// to leave out the "signature" field. The file at path must be finished, since its bytes are
// signed as they lie on disk.
bool publish(const QList<Signing::KeyPair> &keys, const QString &path, Published &item)
{
    item.path = path;
    if (keys.isEmpty())
        return true;
    item.signatures = signFile(keys, path);
    if (item.signatures.isEmpty()) {
        err() << "cannot sign " << path << '\n';
        return false;
    }
    out() << "signed " << path << ".sig\n";
    return true;
}

Json::Value deltaOffer(const ReleaseStatement::Delta &delta, const Published &published,
                       const QString &prefix)
{
    Json::Value offer(Json::objectValue);
    offer["from"] = delta.fromVersion.toStdString();
    // The prefix is joined as it stands and has to bring its own final slash: "/tovadownload/" and
    // "OrraTovaDelta7.1-7.2.delta" make the full path.
    offer["url"] = (prefix + delta.file.name).toStdString();
    // The cast picks one constructor of Json::Value; qint64 can be a different type from
    // Json::Int64 of the same width, which would be ambiguous.
    offer["size"] = Json::Int64(delta.file.size);
    offer["sha256"] = delta.file.sha256.toHex().toStdString();
    if (!published.signatures.isEmpty())
        offer["signature"] = Signing::signatureText(published.signatures).toStdString();
    return offer;
}

// The reply's "releaseStatement": the statement's bytes and their signatures, both in Base64.
Json::Value signedStatement(const QList<Signing::KeyPair> &keys, const QByteArray &statement)
{
    const QList<QByteArray> signatures =
        signData(keys, reinterpret_cast<const uchar *>(statement.constData()), statement.size());
    // The null value tells run that signing failed.
    if (signatures.isEmpty())
        return Json::Value();
    Json::Value entry(Json::objectValue);
    // Base64 carries the very bytes that were signed. JSON written anew from parsed values could
    // differ in spacing or order and would no longer match the signature.
    entry["statement"] = statement.toBase64().toStdString();
    entry["signature"] = Signing::signatureText(signatures).toStdString();
    return entry;
}

// Does the work in an order that lets the cheap checks fail first: keys, then folders, then the
// releases, and only then the package and deltas. The reply comes last, so an existing
// versionreply.json is not replaced by one that names files a failed run did not finish. Returns
// the exit code, 1 for any failure.
int run(const Request &request)
{
    QList<Signing::KeyPair> keys;
    for (const QString &keyFile : request.keyFiles) {
        keys.append(Signing::readSecretKeyFile(readFile(keyFile)));
        if (keys.last().secretKey.isEmpty()) {
            err() << keyFile << " is not a secret key written by tovasign keygen\n";
            return 1;
        }
    }
    // Removed with its contents when run returns. Releases that came as ZIP packages have their
    // files in here, so it must live as long as they are read.
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir().mkpath(request.outFolder)) {
        err() << "cannot write " << request.outFolder << '\n';
        return 1;
    }
    QList<Release> releases;
    for (const auto &[version, source] : request.releases) {
        QString error;
        // The list is still empty for the first pair alone, which makes that one the new release.
        const ReleaseRole role = releases.isEmpty() ? ReleaseRole::New : ReleaseRole::Earlier;
        releases.append(loadRelease(version, source, scratch.path(), role, &error));
        // The error text is the sign of failure; the release that comes back with it is empty.
        if (!error.isEmpty()) {
            err() << error << '\n';
            return 1;
        }
    }
    // A reference into the list, so nothing may be appended to releases from here on.
    const Release &next = releases.first();
    const QString folder = QDir(request.outFolder).absolutePath() + QLatin1Char('/');
    QString error;
    Published package;
    const QString packagePath = folder + QStringLiteral("OrraTovaUpgrade%1.zip").arg(next.version);
    if (!writeFullPackage(next, packagePath, &error)) {
        err() << error << '\n';
        return 1;
    }
    out() << "wrote " << packagePath << '\n';
    if (!publish(keys, packagePath, package))
        return 1;
    const qint64 packageSize = QFileInfo(packagePath).size();
    // Whole seconds, as the statement writes its times.
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Taking off the milliseconds turns 12:00:05.730 into 12:00:05.000.
    now.setTime(now.time().addMSecs(-now.time().msec()));
    // The deltas start empty and are added in the loop below. The statement is filled even without
    // keys, because the offers are made from its entries, but it is then not written anywhere.
    ReleaseStatement statement{next.version, request.minVersion, request.maxVersion,
                               package.file(), {}, request.rolloutShare, request.reportShare,
                               now, now.addDays(request.validDays)};

    Json::Value reply(Json::objectValue);
    reply["recommendVersion"] = next.version.toStdString();
    if (!request.minVersion.isEmpty())
        reply["minVersion"] = request.minVersion.toStdString();
    if (!request.maxVersion.isEmpty())
        reply["maxVersion"] = request.maxVersion.toStdString();
    reply["upgradeFileUrl"] = QFileInfo(packagePath).fileName().toStdString();
    // The field is left out from 2147483648 bytes on, where the size no longer fits an int.
    if (packageSize <= std::numeric_limits<int>::max())
        reply["fileSize"] = int(packageSize);
    reply["deltas"] = Json::Value(Json::arrayValue);
    // Everything after the first release is an earlier one, in the order of the command line.
    for (const Release &earlier : releases.mid(1)) {
        const QString deltaPath = folder + QStringLiteral("OrraTovaDelta%1-%2.delta")
                                               .arg(earlier.version, next.version);
        if (!writeReleaseDelta(earlier, next, deltaPath, scratch.path(), &error)) {
            err() << error << '\n';
            return 1;
        }
        const qint64 size = QFileInfo(deltaPath).size();
        out() << "wrote " << deltaPath << " (" << size << " bytes, "
              << QString::number(100.0 * size / packageSize, 'f', 1) << " % of the package)\n";
        // The same as asking whether twice the size reaches the package, without doubling. For a
        // package of 100 bytes a delta of 50 gets the note (50 >= 50) and one of 49 does not (49
        // >= 51). It is only a note: the delta is still signed and offered.
        if (size >= packageSize - size)
            out() << "  not smaller than half the package: launchers take the package instead\n";
        Published delta;
        if (!publish(keys, deltaPath, delta))
            return 1;
        // Appended first, because the offer on the next line is made from this last entry. That
        // way statement and reply name the same size and hash.
        statement.deltas.append({earlier.version, delta.file()});
        reply["deltas"].append(deltaOffer(statement.deltas.last(), delta, request.urlPrefix));
    }
    if (request.rolloutShare)
        reply["rolloutPercent"] = request.rolloutShare->percent();
    if (request.reportShare)
        reply["crashReportPercent"] = request.reportShare->percent();
    // Has to come after the loop, since the signature must cover every delta that the statement
    // lists.
    if (!keys.isEmpty()) {
        reply["releaseStatement"] = signedStatement(keys, statement.toJson());
        if (reply["releaseStatement"].isNull()) {
            err() << "cannot sign the release statement\n";
            return 1;
        }
        out() << "signed the release statement, valid until "
              << statement.expires.toString(Qt::ISODate) << '\n';
    }
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    const QString replyPath = folder + QStringLiteral("versionreply.json");
    const QByteArray replyText = QByteArray::fromStdString(Json::writeString(builder, reply));
    if (!writeFile(replyPath, replyText + '\n')) {
        err() << "cannot write " << replyPath << '\n';
        return 1;
    }
    out() << "wrote " << replyPath << '\n';
    return 0;
}

} // namespace

// Exit code 2 stands for a command line that parse refused, 1 for work that failed and 0 for
// success.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Request request;
    if (!parse(app, request))
        return 2;
    return run(request);
}
