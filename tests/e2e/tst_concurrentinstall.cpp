#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "randombytes.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// An upgrade meets what else happens on the desk: a second launcher started while the first one
// installs (a second double-click, the crash reporter's restart), the client still running, a
// folder planted where a shared temporary folder would have the package unpacked. Each must end
// with the installation folder old or new, byte for byte, and never a mix.
namespace {

const QString loginTitle = QStringLiteral("^Form$");
const QString upgradeBoxTitle = QStringLiteral("^Upgrade$");
const QPoint userNameField(210, 84);
const QPoint passwordField(210, 120);
const QString jid = QStringLiteral("alice@tova.example");
const QString packageName = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
constexpr int limitMs = 60000;
// Large enough that unpacking and flushing it take a while on any disk.
constexpr int packageFiles = 64;
constexpr int fileSize = 1024 * 1024;

} // namespace

class TestConcurrentInstall final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondLauncherLeavesTheInstallationAlone();
    void idleLoginWindowLeavesOthersFreeToUpgrade();
    void runningClientIsLeftAlone_data();
    void runningClientIsLeftAlone();

private:
    // A returning user whose client may log in but is below the recommended version, with the
    // package lying ready: signing in installs it at once, without asking.
    bool prepareReturningUser(bool autoLogin);
    bool writePackage();
    QString installFolder() const { return m_installation->sandbox().installFolder(); }
    QString packageContent() const { return m_installation->sandbox().root() + "/package"; }
    // The installation as the package leaves it: its files over the old ones.
    QMap<QString, QByteArray> installedPackage(const QMap<QString, QByteArray> &before) const;
    QByteArray launcherLog() const;

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
};

void TestConcurrentInstall::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    m_installation = std::make_unique<LauncherInstallation>();
    QVERIFY(m_installation->prepare());
}

void TestConcurrentInstall::cleanup()
{
    m_installation.reset();
    m_hosts.reset();
    m_display.reset();
}

bool TestConcurrentInstall::prepareReturningUser(bool autoLogin)
{
    m_installation->setLastVersion("3.01.000");
    return Sandbox::stampVersion(installFolder() + "/Tova.exe", 3, 1, 0, 0)
           && PackageFixture::writeFile(installFolder() + "/media/07.bin", "the old seventh")
           && m_installation->writeAccount(jid, "pw", autoLogin) && writePackage();
}

bool TestConcurrentInstall::writePackage()
{
    using PackageFixture::writeFile;
    const QString client = packageContent() + "/Tova.exe";
    bool written = writeFile(client, fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe"),
                             PackageFixture::programMode)
                   && Sandbox::stampVersion(client, 3, 2, 10, 0);
    for (int i = 0; i < packageFiles && written; ++i)
        written = writeFile(QString("%1/media/%2.bin").arg(packageContent()).arg(i, 2, 10, QChar('0')),
                            randomBytes(fileSize, quint32(i + 1)));
    const QString archive = m_installation->sandbox().temp() + "/" + packageName;
    return written && PackageFixture::run("zip", {"-qr0", archive, "."}, packageContent());
}

QMap<QString, QByteArray> TestConcurrentInstall::installedPackage(
    const QMap<QString, QByteArray> &before) const
{
    auto expected = before;
    const auto package = PackageFixture::snapshot(packageContent());
    for (auto entry = package.cbegin(); entry != package.cend(); ++entry)
        expected.insert(entry.key(), entry.value());
    return expected;
}

QByteArray TestConcurrentInstall::launcherLog() const
{
    return fileContent(m_installation->sandbox().home() + "/tova/logs/TovaLogin.log");
}

// The second launcher starts while the first one unpacks. It must neither undo the first one's
// work nor install anything itself: it says so and waits at its login window, and the first one
// ends with the new installation and its client. A folder planted where the package's name
// would put a shared unpack folder plays no part.
void TestConcurrentInstall::secondLauncherLeavesTheInstallationAlone()
{
    QVERIFY(prepareReturningUser(true));
    const QString planted = m_installation->sandbox().temp() + "/OrraTovaUpgrade3.2.10";
    QVERIFY(PackageFixture::writeFile(planted + "/planted.dll", "another user's file"));
    QVERIFY(PackageFixture::writeFile(planted + "/media/00.bin", "another user's media"));
    const auto before = PackageFixture::snapshot(installFolder());

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const auto unpacking = [this] {
        return !QDir(installFolder()).entryList({".tova-unpack-*"}, QDir::Dirs | QDir::Hidden)
                    .isEmpty();
    };
    QVERIFY(QTest::qWaitFor(unpacking, limitMs));
    QProcess second;
    second.setProcessEnvironment(m_installation->environment(*m_display, m_hosts->proxyAddress()));
    second.start(installFolder() + "/TovaLogin.exe", QStringList());
    QVERIFY(second.waitForStarted(limitMs));

    DesktopDriver driver(*m_display, "second-launcher");
    const QString box = driver.waitForWindow(upgradeBoxTitle, limitMs);
    QVERIFY2(!box.isEmpty(), qPrintable(driver.errorString()));
    driver.screenshot("already-installing");
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    QVERIFY(launcherLog().contains("Another launcher is installing into"));
    second.kill();
    second.waitForFinished(limitMs);

    QCOMPARE(PackageFixture::snapshot(installFolder()), installedPackage(before));
}

// Another user's launcher waits at its login window (a terminal server, fast user switching):
// it holds no lock, and this launcher's mandatory upgrade installs and starts the client.
void TestConcurrentInstall::idleLoginWindowLeavesOthersFreeToUpgrade()
{
    QVERIFY(prepareReturningUser(true));
    const auto before = PackageFixture::snapshot(installFolder());
    QProcess idle;
    idle.setProcessEnvironment(m_installation->environment(*m_display, m_hosts->proxyAddress()));
    idle.start(installFolder() + "/TovaLogin.exe", {"Cancel"});
    QVERIFY(idle.waitForStarted(limitMs));
    DesktopDriver driver(*m_display, "idle-login-window");
    QVERIFY2(!driver.waitForWindow(loginTitle, limitMs).isEmpty(),
             qPrintable(driver.errorString()));

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QVERIFY(!launcherLog().contains("Another launcher is installing into"));
    idle.kill();
    idle.waitForFinished(limitMs);
    QCOMPARE(PackageFixture::snapshot(installFolder()), installedPackage(before));
}

void TestConcurrentInstall::runningClientIsLeftAlone_data()
{
    QTest::addColumn<bool>("ownSession");
    QTest::newRow("in the user's session") << true;
    QTest::newRow("in another session, its marker out of sight") << false;
}

// With the client running, a manual sign-in must not replace its files under it nor start a
// second one: the user is told to quit it first, and the folder stays as it is.
void TestConcurrentInstall::runningClientIsLeftAlone()
{
    QFETCH(bool, ownSession);
    QVERIFY(prepareReturningUser(false));
    QProcess client;
    QProcessEnvironment session = m_installation->sandbox().environment();
    const QString runtime = ownSession ? m_installation->sandbox().runtime()
                                       : m_installation->sandbox().root() + "/other-session";
    QVERIFY(QDir().mkpath(runtime));
    session.insert("XDG_RUNTIME_DIR", runtime);
    client.setProcessEnvironment(session);
    client.start(installFolder() + "/Tova.exe", {"--hold-marker", "120000"});
    QVERIFY(client.waitForStarted(limitMs));
    const QString marker = runtime + "/Tova.exe.lock";
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(marker); }, limitMs));
    const auto before = PackageFixture::snapshot(installFolder());

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    DesktopDriver driver(*m_display, "client-running");
    const QString login = driver.waitForWindow(loginTitle, limitMs);
    QVERIFY2(!login.isEmpty(), qPrintable(driver.errorString()));
    QVERIFY(driver.click(login, userNameField));
    QVERIFY(driver.type(jid));
    QVERIFY(driver.click(login, passwordField));
    QVERIFY(driver.type("pw"));
    QVERIFY(driver.key("Return"));
    const QString box = driver.waitForWindow(upgradeBoxTitle, limitMs);
    QVERIFY2(!box.isEmpty(), qPrintable(driver.errorString()));
    driver.screenshot("quit-tova-first");
    client.kill();
    client.waitForFinished(limitMs);

    QCOMPARE(PackageFixture::snapshot(installFolder()), before);
    QVERIFY(m_installation->clientStarts().isEmpty());
}

QTEST_GUILESS_MAIN(TestConcurrentInstall)
#include "tst_concurrentinstall.moc"
