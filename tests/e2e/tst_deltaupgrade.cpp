#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "randombytes.h"
#include "sandbox.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <memory>

// A mandatory upgrade by delta package, as a desk meets it: the release tool makes the package,
// the delta from the installed release and the version reply; the real launcher downloads the
// delta in place of the package, builds the new files from the installed ones and installs
// them. Whatever goes wrong with the delta, the desk ends with the new release from the full
// package and fetches the delta once only.
namespace {

const QString promptTitle = QStringLiteral("^Prompt to upgrade$");
const QString loginTitle = QStringLiteral("^Form$");
const QPoint upgradeButton(205, 64); // 160, 50, 91 x 29
const QString jid = QStringLiteral("alice@tova.example");
const QString packagePath = QStringLiteral("/tovadownload/OrraTovaUpgrade3.2.10.zip");
const QString deltaName = QStringLiteral("OrraTovaDelta3.1.0-3.2.10.delta");
const QString deltaPath = QStringLiteral("/tovadownload/") + deltaName;
constexpr int limitMs = 60000;
// The part of the release that does not change makes the package far larger than the delta.
constexpr int mediaSize = 3 * 1024 * 1024;
// New small files keep the delta's apply going for a moment, for the kill to land in.
constexpr int newSkins = 1500;

using Snapshot = QMap<QString, QByteArray>;

// Entries an installation leaves only while it runs.
QStringList installationLeftovers(const QString &folder)
{
    return QDir(folder).entryList({".tova-*"}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class TestDeltaUpgrade final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void deltaReplacesThePackage();
    void faultyDeltaEndsInThePackage_data();
    void faultyDeltaEndsInThePackage();
    void killDuringTheDeltaKeepsAWorkingClient();

private:
    QString root() const { return m_installation->sandbox().root(); }
    QString installFolder() const { return m_installation->sandbox().installFolder(); }
    QString oldRelease() const { return root() + "/release-3.1.0"; }
    QString newRelease() const { return root() + "/release-3.2.10"; }
    QString published() const { return root() + "/published"; }
    // Writes both releases, installs the old one as a returning user's with automatic login,
    // publishes with tovarelease and serves package and delta on the mail host.
    bool prepareRelease();
    // Signs in by itself, accepts the mandatory upgrade and waits for the new client's only
    // start; what went wrong, if anything.
    QString upgrade(const QString &scenario);
    // Every file of the new release lies in the installation as released.
    void verifyNewReleaseInstalled();

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
};

void TestDeltaUpgrade::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    m_installation = std::make_unique<LauncherInstallation>();
}

bool TestDeltaUpgrade::prepareRelease()
{
    using PackageFixture::programMode;
    using PackageFixture::writeFile;
    const QByteArray client = fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe");
    const QByteArray media = randomBytes(mediaSize, 20261216);
    const QByteArray core = media.left(9000);
    bool written = m_installation->prepare()
                   && writeFile(oldRelease() + "/Tova.exe", client, programMode)
                   && Sandbox::stampVersion(oldRelease() + "/Tova.exe", 3, 1, 0, 0)
                   && writeFile(oldRelease() + "/lib/core.dll", "core of 3.1.0 " + core)
                   && writeFile(oldRelease() + "/media/intro.bin", media)
                   && writeFile(oldRelease() + "/gone.txt", "shipped with 3.1.0 only")
                   && writeFile(newRelease() + "/Tova.exe", client, programMode)
                   && Sandbox::stampVersion(newRelease() + "/Tova.exe", 3, 2, 10, 0)
                   && writeFile(newRelease() + "/lib/core.dll", "core of 3.2.10 " + core)
                   && writeFile(newRelease() + "/lib/new.dll", "new in 3.2.10")
                   && writeFile(newRelease() + "/media/intro.bin", media);
    for (int i = 0; i < newSkins && written; ++i)
        written = writeFile(QString("%1/skins/%2.png").arg(newRelease()).arg(i),
                            QByteArray::number(i));
    // The desk runs the old release.
    written = written && PackageFixture::run("cp", {"-a", oldRelease() + "/.", installFolder()},
                                             root());
    QProcess tool;
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/tovarelease",
               {published(), "3.2.10", newRelease(), "3.1.0", oldRelease()});
    if (!written || !tool.waitForFinished(limitMs) || tool.exitCode() != 0) {
        qWarning("%s", tool.readAllStandardError().constData());
        return false;
    }
    m_installation->setLastVersion("3.01.000");
    m_hosts->offerRelease("3.2.0", "3.9.0", fileContent(published() + "/versionreply.json"));
    m_hosts->serve(UpdateHosts::mailHost, packagePath,
                   fileContent(published() + "/OrraTovaUpgrade3.2.10.zip"));
    m_hosts->serve(UpdateHosts::mailHost, deltaPath, fileContent(published() + "/" + deltaName));
    return m_hosts->upgradePath() == packagePath && m_installation->writeAccount(jid, "pw", true);
}

QString TestDeltaUpgrade::upgrade(const QString &scenario)
{
    DesktopDriver driver(*m_display, scenario);
    if (!m_installation->start(*m_display, m_hosts->proxyAddress()))
        return "the launcher did not start";
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    if (prompt.isEmpty() || !driver.click(prompt, upgradeButton))
        return driver.errorString();
    if (!m_installation->waitForClientStart(limitMs) || !m_installation->waitForEnd(limitMs))
        return "the new client did not start";
    if (m_installation->clientStarts() != QList<QStringList>({{jid, "pw", "T", "T"}}))
        return "the client was not started once with the account";
    return m_installation->exitCode() == 0 ? QString() : "the launcher failed";
}

void TestDeltaUpgrade::verifyNewReleaseInstalled()
{
    const Snapshot released = PackageFixture::snapshot(newRelease());
    const Snapshot installed = PackageFixture::snapshot(installFolder());
    for (auto entry = released.cbegin(); entry != released.cend(); ++entry)
        QVERIFY2(installed.value(entry.key()) == entry.value(), qPrintable(entry.key()));
    QCOMPARE(installationLeftovers(installFolder()), QStringList());
}

void TestDeltaUpgrade::deltaReplacesThePackage()
{
    QVERIFY(prepareRelease());
    QVERIFY(QFileInfo(published() + "/" + deltaName).size() * 10
            < QFileInfo(published() + "/OrraTovaUpgrade3.2.10.zip").size());

    const QString failed = upgrade("delta-upgrade");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    verifyNewReleaseInstalled();
    QVERIFY(!QFile::exists(installFolder() + "/gone.txt"));
    QCOMPARE(m_hosts->proxiedRequests(UpdateHosts::mailHost, deltaPath), 1);
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, packagePath), 0);
    QCOMPARE(m_hosts->requests(UpdateHosts::updateServer, packagePath), 0);
    // Used once, the delta does not stay.
    QVERIFY(!QFile::exists(m_installation->sandbox().temp() + "/" + deltaName));
}

void TestDeltaUpgrade::faultyDeltaEndsInThePackage_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("damaged in transit") << "damaged";
    QTest::newRow("48 MiB longer than the reply says") << "longer";
    QTest::newRow("an installed file is not the released one") << "installed file differs";
}

// The first fault is found before the installation, the second at the delta's head, which is
// broken off at the reply's size and then asked of the update server, and the third while the
// delta is applied; in each case the package follows, and the installation holds the new
// release.
void TestDeltaUpgrade::faultyDeltaEndsInThePackage()
{
    QFETCH(QString, fault);
    QVERIFY(prepareRelease());
    if (fault == "damaged") {
        QByteArray delta = fileContent(published() + "/" + deltaName);
        delta[delta.size() / 2] = char(delta.at(delta.size() / 2) ^ 0x20);
        m_hosts->serve(UpdateHosts::mailHost, deltaPath, delta);
    } else if (fault == "longer") {
        m_hosts->serve(UpdateHosts::mailHost, deltaPath,
                       fileContent(published() + "/" + deltaName)
                           + randomBytes(48 * 1024 * 1024, 20261218));
    } else {
        QVERIFY(PackageFixture::writeFile(installFolder() + "/lib/core.dll", "patched locally"));
    }

    const QString failed = upgrade(fault == "installed file differs" ? "delta-mismatch"
                                                                    : "delta-" + fault);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    verifyNewReleaseInstalled();
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, deltaPath), 1);
    QCOMPARE(m_hosts->requests(UpdateHosts::updateServer, deltaPath), fault == "longer" ? 1 : 0);
    if (fault == "longer") {
        // Refused at its head: not one byte of the body was written.
        const QByteArray log = fileContent(m_installation->sandbox().home()
                                           + "/tova/logs/TovaLogin.log");
        QVERIFY2(log.contains("ended: the body exceeds the size announced for it; 0 of"),
                 log.constData());
    }
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, packagePath), 1);
    QVERIFY(!QFile::exists(m_installation->sandbox().temp() + "/" + deltaName));
}

// Killed while the delta's files are being made (or, seldom, already put in place): the next
// start leaves a working installation, the old release or the new one, removes the spent delta
// from the temporary folder, and the next sign-in takes the full package rather than the delta
// again.
void TestDeltaUpgrade::killDuringTheDeltaKeepsAWorkingClient()
{
    QVERIFY(prepareRelease());
    const Snapshot before = PackageFixture::snapshot(installFolder());
    DesktopDriver driver(*m_display, "delta-killed");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    QVERIFY2(!prompt.isEmpty(), qPrintable(driver.errorString()));
    QVERIFY(driver.click(prompt, upgradeButton));
    // A busy look catches the delta's first files, while the hosts of this process answer.
    const QDeadlineTimer deadline(limitMs);
    bool applying = false;
    while (!applying && !deadline.hasExpired()) {
        for (const QString &name : QDir(installFolder()).entryList({".tova-unpack-*"},
                                                                   QDir::Dirs | QDir::Hidden))
            applying = applying || !QDir(installFolder() + "/" + name).isEmpty();
        QCoreApplication::processEvents();
    }
    QVERIFY(applying);
    m_installation->kill();
    const QByteArray journal = fileContent(installFolder() + "/.tova-install.journal");
    const bool committed = journal.endsWith("C\n")
                           || (journal.isEmpty()
                               && QFile::exists(installFolder() + "/lib/new.dll"));
    qInfo("killed %s", journal.isEmpty() ? (committed ? "after the installation"
                                                      : "while the delta was applied")
                                         : "while its files went into place");
    const QString spentDelta = m_installation->sandbox().temp() + "/" + deltaName;
    QVERIFY(committed || QFile::exists(spentDelta));

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress(), {"Cancel"}));
    QVERIFY2(!driver.waitForWindow(loginTitle, limitMs).isEmpty(),
             qPrintable(driver.errorString()));
    QCOMPARE(installationLeftovers(installFolder()), QStringList());
    QVERIFY(!QFile::exists(spentDelta));
    if (committed) {
        verifyNewReleaseInstalled();
        return;
    }
    QCOMPARE(PackageFixture::snapshot(installFolder()), before);
    m_installation->kill();

    const QString failed = upgrade("delta-after-kill");
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    verifyNewReleaseInstalled();
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, deltaPath), 1);
    QCOMPARE(m_hosts->requests(UpdateHosts::mailHost, packagePath), 1);
}

QTEST_GUILESS_MAIN(TestDeltaUpgrade)
#include "tst_deltaupgrade.moc"
