#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "sandbox.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// What the deployment's key allows, with the real launcher against loopback hosts: releases are
// published by the release tool with the deployment's key, as a deployment publishes them. A
// version reply can take a desk back to an older release only through a signed statement, and a
// package signed once for another release is not installed in place of the stated one; without
// a key, a package whose client is not the offered version fails like a damaged one.
namespace {

const QString promptTitle = QStringLiteral("^Prompt to upgrade$");
const QString failedTitle = QStringLiteral("^Upgrade fails$");
const QPoint upgradeButton(205, 64); // 160, 50, 91 x 29
const QString jid = QStringLiteral("alice@tova.example");
constexpr int limitMs = 60000;

} // namespace

class TestSignedRelease final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void downgrade_data();
    void downgrade();
    void packageOfAnotherRelease_data();
    void packageOfAnotherRelease();

private:
    QString path(const QString &name) const { return m_installation->sandbox().root() + '/' + name; }
    QString installedClient() const
    {
        return m_installation->sandbox().installFolder() + "/Tova.exe";
    }
    bool prepare(bool withKey, quint16 installedMinor);
    QString publish(const QString &version, const QString &minVersion, const QString &maxVersion,
                    const QString &out);
    bool runTool(const QString &program, const QStringList &arguments,
                 QByteArray *output = nullptr) const;

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
    bool m_withKey = false;
};

void TestSignedRelease::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    m_installation = std::make_unique<LauncherInstallation>();
}

bool TestSignedRelease::runTool(const QString &program, const QStringList &arguments,
                                QByteArray *output) const
{
    QProcess tool;
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + '/' + program, arguments);
    if (!tool.waitForFinished(limitMs) || tool.exitCode() != 0) {
        qWarning("%s: %s", qPrintable(program), tool.readAllStandardError().constData());
        return false;
    }
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

// The installed client carries 3.<installedMinor>.0; a returning user signs in automatically.
bool TestSignedRelease::prepare(bool withKey, quint16 installedMinor)
{
    m_withKey = withKey;
    QMap<QString, QString> settings;
    if (withKey) {
        QByteArray line;
        if (!runTool("tovasign", {"keygen", path("deploy.key")}, &line))
            return false;
        settings.insert("updatePublicKey", QString::fromLatin1(line.trimmed()).section('=', 1));
    }
    if (!m_installation->prepare(settings)
        || !Sandbox::stampVersion(installedClient(), 3, installedMinor, 0, 0))
        return false;
    m_installation->setLastVersion(QString("3.%1.000").arg(installedMinor, 2, 10, QChar('0')));
    return m_installation->writeAccount(jid, "pw", true);
}

// Release version, whose client carries it, published into out with minVersion to maxVersion
// logging in; signed with the deployment's key when there is one. The published folder.
QString TestSignedRelease::publish(const QString &version, const QString &minVersion,
                                   const QString &maxVersion, const QString &out)
{
    const QString release = path("release-" + version);
    const QStringList parts = version.split('.');
    if (!PackageFixture::writeFile(release + "/Tova.exe",
                                   fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe"),
                                   PackageFixture::programMode)
        || !Sandbox::stampVersion(release + "/Tova.exe", parts[0].toUShort(),
                                  parts[1].toUShort(), parts[2].toUShort(), 0)
        || !PackageFixture::writeFile(release + "/data/release.txt", version.toLatin1()))
        return QString();
    QStringList arguments{out, version, release};
    if (m_withKey)
        arguments = QStringList{"--key", path("deploy.key"), "--min-version", minVersion,
                                "--max-version", maxVersion} + arguments;
    return runTool("tovarelease", arguments) ? out : QString();
}

void TestSignedRelease::downgrade_data()
{
    QTest::addColumn<bool>("signedStatement");
    QTest::newRow("asked by an unsigned reply: refused") << false;
    QTest::newRow("asked by the signed statement: installed") << true;
}

// The installed 3.3.0 lies above maxVersion 3.1.0, which pulls a release back to 3.1.0. With
// the deployment's key, only a statement under that key may ask for it: a reply without one is
// unusable and the login goes on with the installed client.
void TestSignedRelease::downgrade()
{
    QFETCH(bool, signedStatement);
    QVERIFY(prepare(true, 3));
    const QString published = publish("3.1.0", "3.0.0", "3.1.0", path("published"));
    QVERIFY(!published.isEmpty());
    QByteArray reply = fileContent(published + "/versionreply.json");
    if (!signedStatement)
        reply.replace("releaseStatement", "unsignedRemark");
    m_hosts->offerRelease("3.0.0", "3.1.0", reply);
    const QString package = m_hosts->upgradePath();
    for (const QString &file : {package, package + ".sig"})
        m_hosts->serve(UpdateHosts::mailHost, file,
                       fileContent(published + "/" + file.section('/', -1)));

    const auto before = PackageFixture::snapshot(m_installation->sandbox().installFolder());

    DesktopDriver driver(*m_display, QString("downgrade-") + (signedStatement ? "signed"
                                                                              : "unsigned"));
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    if (signedStatement) {
        const QString prompt = driver.waitForWindow(promptTitle, limitMs);
        QVERIFY2(!prompt.isEmpty(), qPrintable(driver.errorString()));
        QVERIFY(driver.click(prompt, upgradeButton));
    }
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, package), signedStatement ? 1 : 0);
    if (signedStatement) {
        QCOMPARE(fileContent(m_installation->sandbox().installFolder() + "/data/release.txt"),
                 QByteArray("3.1.0"));
        QCOMPARE(fileContent(installedClient()), fileContent(path("release-3.1.0/Tova.exe")));
    } else {
        QCOMPARE(PackageFixture::snapshot(m_installation->sandbox().installFolder()), before);
    }
}

void TestSignedRelease::packageOfAnotherRelease_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::newRow("signed 3.2.8 package served as the stated 3.2.10") << true;
    QTest::newRow("without a key: a 3.2.10 package whose client is 3.2.8") << false;
}

// Both hosts serve the package of 3.2.8, with its genuine signature, under the name of 3.2.10.
// With a key the download does not match the statement and is refused; without one it
// installs nothing, as its client is not the version offered. Either way the failure dialog
// shows and the folder stays as it was.
void TestSignedRelease::packageOfAnotherRelease()
{
    QFETCH(bool, withKey);
    QVERIFY(prepare(withKey, 1));
    const QString stated = publish("3.2.10", "3.2.0", "3.9.0", path("published"));
    const QString other = publish("3.2.8", "3.2.0", "3.9.0", path("other"));
    QVERIFY(!stated.isEmpty() && !other.isEmpty());
    m_hosts->offerRelease("3.2.0", "3.9.0", fileContent(stated + "/versionreply.json"));
    const QString package = m_hosts->upgradePath();
    const QByteArray swapped = fileContent(other + "/OrraTovaUpgrade3.2.8.zip");
    for (const QString &host : {UpdateHosts::mailHost, UpdateHosts::updateServer}) {
        m_hosts->serve(host, package, swapped);
        if (withKey)
            m_hosts->serve(host, package + ".sig",
                           fileContent(other + "/OrraTovaUpgrade3.2.8.zip.sig"));
    }
    const auto before = PackageFixture::snapshot(m_installation->sandbox().installFolder());

    DesktopDriver driver(*m_display, withKey ? "swapped-signed-package" : "package-of-3.2.8");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    QVERIFY2(!prompt.isEmpty(), qPrintable(driver.errorString()));
    QVERIFY(driver.click(prompt, upgradeButton));
    QVERIFY2(!driver.waitForWindow(failedTitle, limitMs).isEmpty(),
             qPrintable(driver.errorString()));
    driver.screenshot("refused");
    QVERIFY(m_installation->clientStarts().isEmpty());
    QVERIFY(m_hosts->requests(UpdateHosts::mailHost, package) >= 1);
    QCOMPARE(PackageFixture::snapshot(m_installation->sandbox().installFolder()), before);
}

QTEST_GUILESS_MAIN(TestSignedRelease)
#include "tst_signedrelease.moc"
