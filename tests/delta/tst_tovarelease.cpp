#include "deltaapplier.h"
#include "deltaoffer.h"
#include "filecontent.h"
#include "install/zipunpacker.h"
#include "packagefixture.h"
#include "randombytes.h"
#include "update/packagesignature.h"
#include "update/versionreply.h"

#include <json/json.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace PackageFixture;

namespace {

constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

// Moves the staged files over the installation and deletes the removed ones, as the install
// transaction will.
bool putInPlace(const QString &staging, const QString &install, const QStringList &removed)
{
    QDirIterator it(staging, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString staged = it.next();
        const QString target = install + '/' + QDir(staging).relativeFilePath(staged);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::remove(target);
        if (!QFile::rename(staged, target))
            return false;
    }
    for (const QString &path : removed) {
        if (!QFile::remove(install + '/' + path))
            return false;
    }
    return QDir(staging).removeRecursively();
}

bool copyFolder(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + '/' + QDir(from).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(source, target)
            || !QFile::setPermissions(target, QFileInfo(source).permissions()))
            return false;
    }
    return true;
}

} // namespace

// The release tool, run as a deployment runs it, and what a launcher makes of its output.
class TestTovaRelease final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deltasRebuildTheRelease();
    void refusesWhatItCannotPublish_data();
    void refusesWhatItCannotPublish();

private:
    QString path(const QString &name) const { return m_root.path() + '/' + name; }
    // Standard error is forwarded unless errors asks for it.
    int runTool(const QString &program, const QStringList &arguments,
                QByteArray *output = nullptr, QByteArray *errors = nullptr) const;

    QTemporaryDir m_root;
};

int TestTovaRelease::runTool(const QString &program, const QStringList &arguments,
                             QByteArray *output, QByteArray *errors) const
{
    QProcess tool;
    if (!errors)
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + '/' + program, arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return -1;
    if (output)
        *output = tool.readAllStandardOutput();
    if (errors)
        *errors = tool.readAllStandardError();
    return tool.exitCode();
}

void TestTovaRelease::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Three releases: 3.2.8 (handed over as its ZIP package), 3.2.9 and the new 3.2.10.
    const QByteArray program = randomBytes(400000, 11);
    const QByteArray library = randomBytes(250000, 12);
    QVERIFY(writeFile(path("r8/Tova.exe"), program, programMode));
    QVERIFY(writeFile(path("r8/lib/core.dll"), library));
    QVERIFY(writeFile(path("r8/old-only.txt"), "3.2.8 only"));
    // Released before deployment.ini was kept out of releases.
    QVERIFY(writeFile(path("r8/deployment.ini"), "the build machine's settings"));
    QVERIFY(zipFolder(path("r8"), path("OrraTovaUpgrade3.2.8.zip")));

    QVERIFY(writeFile(path("r9/Tova.exe"), program + randomBytes(3000, 13), programMode));
    QVERIFY(writeFile(path("r9/lib/core.dll"), library));
    QVERIFY(writeFile(path("r9/tools/run.sh"), "#!/bin/sh\n"));

    QByteArray next = program + randomBytes(3000, 13);
    next.replace(1000, 64, randomBytes(64, 14));
    QVERIFY(writeFile(path("r10/Tova.exe"), next, programMode));
    QVERIFY(writeFile(path("r10/lib/core.dll"), library));
    QVERIFY(writeFile(path("r10/lib/new.dll"), randomBytes(20000, 15)));
    QVERIFY(writeFile(path("r10/tools/run.sh"), "#!/bin/sh\n", programMode)); // mode only
    QVERIFY(writeFile(path("r10/sprachen/über.txt"), "Grüße"));

    QVERIFY(writeFile(path("linked/Tova.exe"), program, programMode));
    QVERIFY(QFile::link(path("linked/Tova.exe"), path("linked/Tova2.exe")));
    QVERIFY(writeFile(path("desk/Tova.exe"), program, programMode));
    QVERIFY(writeFile(path("desk/Deployment.ini"), "the build machine's settings"));
}

void TestTovaRelease::deltasRebuildTheRelease()
{
    QByteArray keyOutput;
    QCOMPARE(runTool("tovasign", {"keygen", path("deploy.key")}, &keyOutput), 0);
    const QString publicKey = QString::fromLatin1(keyOutput.trimmed()).section('=', 1);
    QCOMPARE(runTool("tovarelease", {"--key", path("deploy.key"), "--min-version", "3.2.8",
                                     "--max-version", "3.2.10", "--rollout-percent", "12.5",
                                     path("out"), "3.2.10", path("r10"), "3.2.9", path("r9"),
                                     "3.2.8", path("OrraTovaUpgrade3.2.8.zip")}),
             0);

    // The full package unpacks, as the launcher unpacks it, into the release.
    const QString package = path("out/OrraTovaUpgrade3.2.10.zip");
    QVERIFY(PackageSignature::verifyFile(package, fileContent(package + ".sig"), publicKey));
    QVERIFY(ZipUnpacker::unzipPackage(package, path("unpacked"), noLimit));
    QCOMPARE(snapshot(path("unpacked")), snapshot(path("r10")));

    Json::Value reply;
    const QByteArray text = fileContent(path("out/versionreply.json"));
    QVERIFY(Json::Reader().parse(text.constData(), text.constData() + text.size(), reply));
    QCOMPARE(reply["recommendVersion"].asString(), "3.2.10");
    QCOMPARE(reply["upgradeFileUrl"].asString(), "OrraTovaUpgrade3.2.10.zip");
    QCOMPARE(reply["fileSize"].asInt64(), QFileInfo(package).size());
    QCOMPARE(Delta::parseOffers(reply).size(), 2);

    // A desk with the deployment's key reads the reply, as the service sends it, through its
    // signed statement, which names the files as they are.
    Json::Value served = reply;
    served["errorMsg"] = "OK";
    const auto service = readVersionReply(
        QNetworkReply::NoError, QByteArray::fromStdString(Json::FastWriter().write(served)),
        {true, publicKey, QDateTime::currentDateTimeUtc()});
    QVERIFY(service && service->statement());
    const ReleaseStatement statement = *service->statement();
    QCOMPARE(statement.recommendVersion, "3.2.10");
    QCOMPARE(statement.minVersion, "3.2.8");
    QCOMPARE(statement.maxVersion, "3.2.10");
    QCOMPARE(statement.rolloutShare->hundredthsOfPercent(), 1250);
    QVERIFY(!statement.reportShare);
    QVERIFY(statement.expires > QDateTime::currentDateTimeUtc().addDays(29));
    QCOMPARE(statement.package.name, "OrraTovaUpgrade3.2.10.zip");
    QVERIFY(statement.package.matches(package));
    QCOMPARE(statement.deltas.size(), 2);
    const QList<Delta::Offer> offers = service->deltas();

    // Each delta, found where the reply says and checked as the launcher checks it, turns an
    // installation of its release into the new one; the desk's deployment.ini stays.
    for (const auto &[version, release] : {std::pair("3.2.9", "r9"), std::pair("3.2.8", "r8")}) {
        const std::optional<Delta::Offer> offer =
            Delta::chooseOffer(offers, version, QFileInfo(package).size());
        QVERIFY(offer);
        const QString name = QString("OrraTovaDelta%1-3.2.10.delta").arg(version);
        QCOMPARE(offer->url, "/tovadownload/" + name);
        const QString delta = path("out/" + name);
        const auto stated = std::find_if(
            statement.deltas.cbegin(), statement.deltas.cend(),
            [from = version](const ReleaseStatement::Delta &entry) {
                return entry.fromVersion == from;
            });
        QVERIFY(stated != statement.deltas.cend() && stated->file.name == name
                && stated->file.matches(delta));
        const QByteArray bytes = fileContent(delta);
        QCOMPARE(offer->size, bytes.size());
        QCOMPARE(offer->sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        QVERIFY(PackageSignature::verifyFile(delta, fileContent(delta + ".sig"), publicKey));
        QVERIFY(PackageSignature::verifyFile(delta, offer->signature, publicKey));

        const QString install = path(QString("install-%1").arg(version));
        QVERIFY(copyFolder(path(release), install));
        const Delta::Applied applied = Delta::apply(delta, install, install + "/.staging",
                                                    noLimit);
        QVERIFY2(applied.ok(), qPrintable(applied.error));
        QVERIFY(putInPlace(install + "/.staging", install, applied.removed));
        auto expected = snapshot(path("r10"));
        const auto desks = snapshot(path(release)).value("deployment.ini");
        if (!desks.isEmpty())
            expected.insert("deployment.ini", desks);
        QCOMPARE(snapshot(install), expected);
    }
}

void TestTovaRelease::refusesWhatItCannotPublish_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("named"); // in the error, when given
    const QString r9 = path("r9");
    QTest::newRow("no release") << QStringList{path("refused")} << 2 << QString();
    QTest::newRow("release without its version")
        << QStringList{path("refused"), r9} << 2 << QString();
    QTest::newRow("six earlier releases")
        << QStringList{path("refused"), "9", r9, "1", r9, "2", r9, "3", r9, "4", r9, "5", r9,
                       "6", r9}
        << 2 << QString();
    QTest::newRow("version not dotted digits")
        << QStringList{path("refused"), "3.2.x", r9} << 2 << QString();
    QTest::newRow("one version twice")
        << QStringList{path("refused"), "3.2.9", r9, "3.2.9", path("r8")} << 2 << QString();
    QTest::newRow("no such release")
        << QStringList{path("refused"), "3.2.9", path("none")} << 1 << QString();
    QTest::newRow("a link in the release")
        << QStringList{path("refused"), "3.2.9", path("linked")} << 1 << QString();
    QTest::newRow("a damaged package")
        << QStringList{path("refused"), "3.2.9", path("r9/Tova.exe")} << 1 << QString();
    QTest::newRow("a key that is none")
        << QStringList{"--key", path("r9/tools/run.sh"), "--min-version", "3.2.9",
                       "--max-version", "3.2.9", path("refused"), "3.2.9", r9}
        << 1 << QString();
    QTest::newRow("the desk's deployment.ini")
        << QStringList{path("refused"), "3.2.9", path("desk")} << 1 << "Deployment.ini";
    // The signed statement is the only source of the versions that may log in.
    QTest::newRow("a key without the versions that may log in")
        << QStringList{"--key", path("deploy.key"), path("refused"), "3.2.9", r9} << 2
        << QString();
    QTest::newRow("a share above 100")
        << QStringList{"--rollout-percent", "150", path("refused"), "3.2.9", r9} << 2
        << QString();
    QTest::newRow("three keys")
        << QStringList{"--key", path("deploy.key"), "--key", path("deploy.key"), "--key",
                       path("deploy.key"), "--min-version", "3.2.9", "--max-version", "3.2.9",
                       path("refused"), "3.2.9", r9}
        << 2 << QString();
}

void TestTovaRelease::refusesWhatItCannotPublish()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, named);
    QByteArray errors;
    QCOMPARE(runTool("tovarelease", arguments, nullptr, &errors), status);
    QVERIFY2(errors.contains(named.toUtf8()), errors.constData());
    QVERIFY(!QFileInfo::exists(path("refused/versionreply.json")));
}

QTEST_GUILESS_MAIN(TestTovaRelease)
#include "tst_tovarelease.moc"
