// Makes a release ready to publish: the full package, a delta from each earlier release given,
// their signatures when given the deployment's key, and the version reply's part that offers
// them.

#include "fullpackage.h"
#include "release.h"
#include "releasedelta.h"
#include "signing.h"

#include <json/json.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <limits>

namespace {

constexpr int maxEarlierReleases = 5;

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes path.sig as tovasign does and gives the signature back; empty when it cannot.
QByteArray signFile(const Signing::KeyPair &keys, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    const QByteArray signature = data ? Signing::sign(keys, data, size) : QByteArray();
    return !signature.isEmpty() && writeFile(path + QStringLiteral(".sig"), signature)
               ? signature
               : QByteArray();
}

// Everything the tool was asked for, read from the command line.
struct Request
{
    QString outFolder;
    QString urlPrefix;
    QString keyFile;
    QList<QPair<QString, QString>> releases; // version, source; the new one first
};

bool parse(const QCoreApplication &app, Request &request)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes into OUTFOLDER the full package of release VERSION (a folder or a ZIP package), "
        "a delta from each earlier release given (at most 5), and versionreply.json, the part "
        "of the version reply that offers them."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("key"),
                      QStringLiteral("Sign the package and the deltas with this secret key of "
                                     "tovasign keygen."),
                      QStringLiteral("file")});
    parser.addOption({QStringLiteral("url-prefix"),
                      QStringLiteral("Where the deltas are published (default /tovadownload/)."),
                      QStringLiteral("prefix"), QStringLiteral("/tovadownload/")});
    parser.addPositionalArgument(QStringLiteral("OUTFOLDER"), QStringLiteral("Where to write."));
    parser.addPositionalArgument(QStringLiteral("VERSION RELEASE"),
                                 QStringLiteral("The new release."));
    parser.addPositionalArgument(QStringLiteral("[EARLIERVERSION EARLIERRELEASE]..."),
                                 QStringLiteral("Releases the deltas start from."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() < 3 || args.size() % 2 == 0
        || (args.size() - 3) / 2 > maxEarlierReleases) {
        err() << parser.helpText();
        return false;
    }
    request.outFolder = args[0];
    request.urlPrefix = parser.value(QStringLiteral("url-prefix"));
    request.keyFile = parser.value(QStringLiteral("key"));
    for (int i = 1; i < args.size(); i += 2) {
        if (!isVersion(args[i])) {
            err() << args[i] << " is no version of dotted digits\n";
            return false;
        }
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

// A package or delta as the reply names it.
struct Published
{
    QString path;
    QByteArray signature;
};

bool publish(const Signing::KeyPair &keys, bool signing, const QString &path, Published &item)
{
    item.path = path;
    if (!signing)
        return true;
    item.signature = signFile(keys, path);
    if (item.signature.isEmpty()) {
        err() << "cannot sign " << path << '\n';
        return false;
    }
    out() << "signed " << path << ".sig\n";
    return true;
}

Json::Value deltaOffer(const QString &fromVersion, const Published &delta, const QString &prefix)
{
    Json::Value offer(Json::objectValue);
    offer["from"] = fromVersion.toStdString();
    offer["url"] = (prefix + QFileInfo(delta.path).fileName()).toStdString();
    offer["size"] = Json::Int64(QFileInfo(delta.path).size());
    QFile file(delta.path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    offer["sha256"] = hash.result().toHex().toStdString();
    if (!delta.signature.isEmpty())
        offer["signature"] = delta.signature.toBase64().toStdString();
    return offer;
}

int run(const Request &request)
{
    Signing::KeyPair keys;
    const bool signing = !request.keyFile.isEmpty();
    if (signing) {
        keys = Signing::readSecretKeyFile(readFile(request.keyFile));
        if (keys.secretKey.isEmpty()) {
            err() << request.keyFile << " is not a secret key written by tovasign keygen\n";
            return 1;
        }
    }
    QTemporaryDir scratch;
    if (!scratch.isValid() || !QDir().mkpath(request.outFolder)) {
        err() << "cannot write " << request.outFolder << '\n';
        return 1;
    }
    QList<Release> releases;
    for (const auto &[version, source] : request.releases) {
        QString error;
        const ReleaseRole role = releases.isEmpty() ? ReleaseRole::New : ReleaseRole::Earlier;
        releases.append(loadRelease(version, source, scratch.path(), role, &error));
        if (!error.isEmpty()) {
            err() << error << '\n';
            return 1;
        }
    }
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
    if (!publish(keys, signing, packagePath, package))
        return 1;
    const qint64 packageSize = QFileInfo(packagePath).size();

    Json::Value reply(Json::objectValue);
    reply["recommendVersion"] = next.version.toStdString();
    reply["upgradeFileUrl"] = QFileInfo(packagePath).fileName().toStdString();
    if (packageSize <= std::numeric_limits<int>::max())
        reply["fileSize"] = int(packageSize);
    reply["deltas"] = Json::Value(Json::arrayValue);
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
        if (size >= packageSize - size)
            out() << "  not smaller than half the package: launchers take the package instead\n";
        Published delta;
        if (!publish(keys, signing, deltaPath, delta))
            return 1;
        reply["deltas"].append(deltaOffer(earlier.version, delta, request.urlPrefix));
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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Request request;
    if (!parse(app, request))
        return 2;
    return run(request);
}
