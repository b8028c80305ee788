#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "randombytes.h"
#include "sandbox.h"
#include "screenpixels.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// A mandatory upgrade as a user meets it: the automatic login of the last account asks the
// version service, which finds the installed client too old; the user presses the prompt's
// button, watches the package arrive, and the launcher installs it with the real archivers and
// starts the new client.
namespace {

const QString promptTitle = QStringLiteral("^Prompt to upgrade$");
const QString progressTitle = QStringLiteral("^In the upgrade\\.\\.\\.$");
const QString errorTitle = QStringLiteral("^Error$");
const QPoint upgradeButton(205, 64); // 160, 50, 91 x 29
const QRect progressBar(40, 50, 331, 23);
const QString jid = QStringLiteral("alice@tova.example");
const QByteArray newLauncher = "the launcher of 3.2.10";
constexpr int limitMs = 30000;
constexpr int downloadWatchdogMs = 5000;
// Past 1 MiB the download reports its progress; trickled, the bar is seen moving.
constexpr int mediaSize = 2500 * 1024;
constexpr int pieceSize = 128 * 1024;
constexpr int pieceIntervalMs = 100;

// The progress bar's filled part, in the highlight colour.
bool isHighlight(const QColor &colour)
{
    return colour.blue() > colour.red() + 60 && colour.saturation() > 100;
}

} // namespace

class TestUpgrade final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void installsPackageAndStartsClient_data();
    void installsPackageAndStartsClient();
    void newClientThatCannotStartShowsOneBox();
    void damagedPackageIsFetchedAfreshNextTime();
    void newLauncherTakesOverAtNextStart();

private:
    bool prepareReturningUser(const QMap<QString, QString> &launcherSettings = {});
    QString acceptUpgrade(DesktopDriver &driver);
    QString buildPackage(const QString &format,
                         QFileDevice::Permissions clientMode = PackageFixture::programMode);
    QString signingKey();
    bool keepReportForRecordingReporter(const QString &record);
    QString publishSigned();

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
    QByteArray m_media;
};

void TestUpgrade::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    m_installation = std::make_unique<LauncherInstallation>();
    m_media = randomBytes(mediaSize, 20240611);
}

// The installation of a user who signed in before (no tour) with the automatic login on.
bool TestUpgrade::prepareReturningUser(const QMap<QString, QString> &launcherSettings)
{
    if (!m_installation->prepare(launcherSettings))
        return false;
    m_installation->setLastVersion("2.21.038");
    return m_installation->writeAccount(jid, "pw", true);
}

// Waits for the mandatory upgrade's prompt and presses its button; what went wrong, if anything.
QString TestUpgrade::acceptUpgrade(DesktopDriver &driver)
{
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    if (prompt.isEmpty())
        return driver.errorString();
    return driver.click(prompt, upgradeButton) ? QString() : driver.errorString();
}

// The new client (the stand-in carrying 3.2.10), a new launcher and a data file.
QString TestUpgrade::buildPackage(const QString &format, QFileDevice::Permissions clientMode)
{
    const QString content = m_installation->sandbox().root() + "/package";
    const QString client = content + "/Tova.exe";
    if (!PackageFixture::writeFile(client,
                                   fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe"),
                                   clientMode)
        || !Sandbox::stampVersion(client, 3, 2, 10, 0)
        || !PackageFixture::writeFile(content + "/TovaLogin.exe", newLauncher,
                                      PackageFixture::programMode)
        || !PackageFixture::writeFile(content + "/media/intro.bin", m_media))
        return QString();
    const QString archive = m_installation->sandbox().root() + "/OrraTovaUpgrade3.2.10" + format;
    const bool packed = format == ".zip" ? PackageFixture::zipFolder(content, archive)
                                         : PackageFixture::sevenZipFolder(content, archive);
    return packed ? archive : QString();
}

// A crash report waits in the outbox, and the crash reporter is a script that records its
// arguments and whether the client it finds is already the package's.
bool TestUpgrade::keepReportForRecordingReporter(const QString &record)
{
    const Sandbox &sandbox = m_installation->sandbox();
    const QByteArray script = "#!/bin/sh\n{ printf '%s\\n' \"$@\"; cmp -s '"
                              + QFile::encodeName(sandbox.installFolder()) + "/Tova.exe' '"
                              + QFile::encodeName(sandbox.root()) + "/package/Tova.exe' && "
                              + "echo new client; } > '" + QFile::encodeName(record)
                              + ".tmp' && mv '" + QFile::encodeName(record) + ".tmp' '"
                              + QFile::encodeName(record) + "'\n";
    return PackageFixture::writeFile(sandbox.installFolder() + "/TovaCrashR.exe", script,
                                     PackageFixture::programMode)
           && QDir().mkpath(sandbox.home() + "/tova/crashreports/20260101-000000-000-0");
}

// A new key pair of the deployment; returns the public key's Base64.
QString TestUpgrade::signingKey()
{
    QProcess tool;
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/tovasign",
               {"keygen", m_installation->sandbox().root() + "/deploy.key"});
    if (!tool.waitForFinished(limitMs) || tool.exitCode() != 0)
        return QString();
    const QByteArray line = tool.readAllStandardOutput().trimmed();
    return line.startsWith("updatePublicKey=") ? QString::fromLatin1(line.mid(16)) : QString();
}

// The package's content published as the deployment publishes it: the package, its signature
// and the reply's part with the signed statement. The published folder, or empty.
QString TestUpgrade::publishSigned()
{
    const QString root = m_installation->sandbox().root();
    QProcess tool;
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/tovarelease",
               {"--key", root + "/deploy.key", "--min-version", "3.0.0", "--max-version", "3.9.0",
                root + "/published", "3.2.10", root + "/package"});
    return tool.waitForFinished(limitMs) && tool.exitCode() == 0 ? root + "/published"
                                                                 : QString();
}

void TestUpgrade::installsPackageAndStartsClient_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("mailHostSilent");
    QTest::addColumn<bool>("signedPackage");

    QTest::newRow("zip-from-mail-host") << ".zip" << false << false;
    QTest::newRow("7z-from-update-server") << ".7z" << true << false;
    QTest::newRow("signed-zip") << ".zip" << false << true;
}

void TestUpgrade::installsPackageAndStartsClient()
{
    QFETCH(QString, format);
    QFETCH(bool, mailHostSilent);
    QFETCH(bool, signedPackage);
    QMap<QString, QString> settings;
    if (signedPackage) {
        settings.insert("updatePublicKey", signingKey());
        QVERIFY(!settings.value("updatePublicKey").isEmpty());
    }
    QVERIFY(prepareReturningUser(settings));
    QString package = buildPackage(format);
    QVERIFY(!package.isEmpty());
    const QString reporterRecord = m_installation->sandbox().root() + "/reporter.calls";
    QVERIFY(keepReportForRecordingReporter(reporterRecord));

    if (signedPackage) {
        const QString published = publishSigned();
        QVERIFY(!published.isEmpty());
        package = published + "/OrraTovaUpgrade3.2.10.zip";
        m_hosts->offerRelease("3.0.0", "3.9.0", fileContent(published + "/versionreply.json"));
    } else {
        m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", format);
    }
    const QString path = m_hosts->upgradePath();
    const QString source = mailHostSilent ? UpdateHosts::updateServer : UpdateHosts::mailHost;
    if (mailHostSilent)
        m_hosts->silence(UpdateHosts::mailHost, path);
    m_hosts->serve(source, path, fileContent(package), pieceSize, pieceIntervalMs);
    if (signedPackage)
        m_hosts->serve(source, path + ".sig", fileContent(package + ".sig"));

    DesktopDriver driver(*m_display, QString("upgrade-") + QTest::currentDataTag());
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    QVERIFY2(!prompt.isEmpty(), qPrintable(driver.errorString()));
    QCOMPARE(driver.geometry(prompt).size(), QSize(400, 90));
    driver.screenshot("upgrade-prompt");
    QVERIFY(driver.click(prompt, upgradeButton));

    const QString progress = driver.waitForWindow(progressTitle, limitMs);
    QVERIFY2(!progress.isEmpty(), qPrintable(driver.errorString()));
    const QRect bar = progressBar.translated(driver.geometry(progress).topLeft());
    const auto barFilling = [&](const QImage &screen) {
        return ScreenPixels::count(screen, bar, isHighlight) > 50;
    };
    QVERIFY(barFilling(driver.waitForPicture("download-in-progress", barFilling, limitMs)));

    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QVERIFY(m_installation->endedNormally());
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    const QString installed = m_installation->sandbox().installFolder();
    const QString content = m_installation->sandbox().root() + "/package";
    QVERIFY(fileContent(installed + "/Tova.exe") == fileContent(content + "/Tova.exe"));
    // The launcher changes with the libraries it needs, not at some later start.
    QCOMPARE(fileContent(installed + "/TovaLogin.exe"), newLauncher);
    QVERIFY(!QFile::exists(installed + "/TovaLogin.exe.tmp"));
    QVERIFY(fileContent(installed + "/media/intro.bin") == m_media);
    QCOMPARE(m_hosts->proxiedRequests(UpdateHosts::mailHost, path), 1);
    QCOMPARE(m_hosts->proxiedRequests(source, path), 1);
    QCOMPARE(m_hosts->requests(source, path + ".sig"), signedPackage ? 1 : 0);
    // The report is sent once nothing is left to install: the reporter found the new client.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reporterRecord), limitMs);
    QCOMPARE(fileContent(reporterRecord), QByteArray("--send-pending\nnew client\n"));
}

// The package's client cannot run (its archive records it without the executable mode): the
// user is told once, even with the box left open past two download watchdog intervals, and the
// launcher ends with 1 after one download and no client start.
void TestUpgrade::newClientThatCannotStartShowsOneBox()
{
    QVERIFY(prepareReturningUser());
    const QString package = buildPackage(".zip", PackageFixture::plainMode);
    QVERIFY(!package.isEmpty());
    m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    const QString path = m_hosts->upgradePath();
    m_hosts->serve(UpdateHosts::mailHost, path, fileContent(package));

    DesktopDriver driver(*m_display, "upgrade-client-cannot-start");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const QString refused = acceptUpgrade(driver);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    const QString box = driver.waitForWindow(errorTitle, limitMs);
    QVERIFY2(!box.isEmpty(), qPrintable(driver.errorString()));
    QTest::qWait(2 * downloadWatchdogMs + 1000);
    QCOMPARE(driver.windowCount(errorTitle), 1);
    driver.screenshot("cannot-start");
    QVERIFY(driver.click(box, QPoint(driver.geometry(box).width() / 2, 20)));
    QVERIFY(driver.key("Return"));

    QVERIFY(m_installation->waitForEnd(limitMs));
    QVERIFY(m_installation->endedNormally());
    QCOMPARE(m_installation->exitCode(), 1);
    QVERIFY(m_installation->clientStarts().isEmpty());
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, path), 1);
    QVERIFY(fileContent(m_installation->sandbox().installFolder() + "/media/intro.bin") == m_media);
}

// A package cut short in transit fails to install; it is gone by the time the failure dialog
// shows, so the next start downloads it again instead of installing the damaged copy.
void TestUpgrade::damagedPackageIsFetchedAfreshNextTime()
{
    QVERIFY(prepareReturningUser());
    const QByteArray package = fileContent(buildPackage(".zip"));
    QVERIFY(!package.isEmpty());
    m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    const QString path = m_hosts->upgradePath();
    m_hosts->serve(UpdateHosts::mailHost, path, package.left(package.size() / 2));
    const QString downloaded = m_installation->sandbox().temp() + "/OrraTovaUpgrade3.2.10.zip";

    DesktopDriver driver(*m_display, "upgrade-damaged-package");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QString refused = acceptUpgrade(driver);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY2(!driver.waitForWindow("^Upgrade fails$", limitMs).isEmpty(),
             qPrintable(driver.errorString()));
    driver.screenshot("upgrade-failed");
    QVERIFY(!QFile::exists(downloaded));
    m_installation->kill(); // the user gives up for now

    m_hosts->serve(UpdateHosts::mailHost, path, package);
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    refused = acceptUpgrade(driver);
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, path), 2);
    QVERIFY(fileContent(m_installation->sandbox().installFolder() + "/media/intro.bin") == m_media);
}

// An upgrade left a new launcher beside the running one. The next start puts it in place and
// hands over to it; it removes the retired launcher and signs in on its own.
void TestUpgrade::newLauncherTakesOverAtNextStart()
{
    QVERIFY(prepareReturningUser());
    const QString launcher = m_installation->sandbox().installFolder() + "/TovaLogin.exe";
    // Bytes after the program's end change nothing in how it runs, but tell the files apart.
    const QByteArray newProgram = fileContent(launcher) + newLauncher;
    QVERIFY(PackageFixture::writeFile(launcher + ".tmp", newProgram, PackageFixture::programMode));

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QVERIFY(m_installation->endedNormally());
    QCOMPARE(m_installation->exitCode(), 0);
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    QVERIFY(fileContent(launcher) == newProgram);
    QVERIFY(!QFile::exists(launcher + ".tmp"));
    QVERIFY(!QFile::exists(launcher + ".old"));
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
