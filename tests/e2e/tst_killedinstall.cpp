#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

// The launcher is killed with SIGKILL while it copies a large package into its folder. The
// next start undoes the half-done installation before anything else, so the folder is again
// exactly what it was, and the launcher goes on to its login window.
namespace {

const QString loginTitle = QStringLiteral("^Form$");
const QString jid = QStringLiteral("alice@tova.example");
const QString journal = QStringLiteral("/.tova-install.journal");
constexpr int limitMs = 60000;
constexpr int packageFiles = 48;
constexpr int fileSize = 1024 * 1024;

QByteArray incompressible(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

int journalRecords(const QString &path)
{
    return int(fileContent(path).count('\n'));
}

} // namespace

class TestKilledInstall final : public QObject
{
    Q_OBJECT

private slots:
    void nextStartRestoresTheFolder();

private:
    // A package that replaces the client and one big file and adds many more; it lies ready
    // in the temporary folder, as after an earlier download.
    bool writePackage(const LauncherInstallation &installation) const;
};

bool TestKilledInstall::writePackage(const LauncherInstallation &installation) const
{
    using PackageFixture::writeFile;
    const QString content = installation.sandbox().root() + "/package";
    bool written = writeFile(content + "/Tova.exe", "the client of 3.2.10",
                             PackageFixture::programMode);
    for (int i = 0; i < packageFiles && written; ++i)
        written = writeFile(QString("%1/media/%2.bin").arg(content).arg(i, 2, 10, QChar('0')),
                            incompressible(fileSize, quint32(i + 1)));
    const QString archive = installation.sandbox().temp() + "/OrraTovaUpgrade3.2.10.zip";
    // Stored: unpacking is quick, and the copy into the installation is what gets killed.
    return written && PackageFixture::run("zip", {"-qr0", archive, "."}, content);
}

void TestKilledInstall::nextStartRestoresTheFolder()
{
    VirtualDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));
    UpdateHosts hosts;
    QVERIFY(hosts.isListening());
    // The installed client may log in but is below the recommended version: a package lying
    // ready is installed at once, without asking.
    hosts.offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    LauncherInstallation installation;
    QVERIFY(installation.prepare());
    const QString folder = installation.sandbox().installFolder();
    QVERIFY(Sandbox::stampVersion(folder + "/Tova.exe", 3, 1, 0, 0));
    QVERIFY(PackageFixture::writeFile(folder + "/media/07.bin", "the old seventh"));
    installation.setLastVersion("3.01.000");
    QVERIFY(installation.writeAccount(jid, "pw", true));
    QVERIFY(writePackage(installation));
    const auto before = PackageFixture::snapshot(folder);

    QVERIFY(installation.start(display, hosts.proxyAddress()));
    QVERIFY(QTest::qWaitFor([&] { return journalRecords(folder + journal) >= 12; }, limitMs));
    installation.kill();
    const QByteArray left = fileContent(folder + journal);
    QVERIFY(!left.isEmpty());
    const bool committed = left.endsWith("C\n");
    QVERIFY(PackageFixture::snapshot(folder) != before);

    // The next start, told not to sign in by itself, shows the login window and waits.
    DesktopDriver driver(display, "killed-install");
    QVERIFY(installation.start(display, hosts.proxyAddress(), {"Cancel"}));
    QVERIFY2(!driver.waitForWindow(loginTitle, limitMs).isEmpty(),
             qPrintable(driver.errorString()));
    const auto after = PackageFixture::snapshot(folder);
    if (!committed) {
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
    } else {
        QCOMPARE(after.value("Tova.exe"),
                 PackageFixture::snapshot(installation.sandbox().root() + "/package")
                     .value("Tova.exe"));
    }
    for (const QString &entry : after.keys())
        QVERIFY2(!entry.startsWith(".tova-install"), qPrintable(entry));
}

QTEST_GUILESS_MAIN(TestKilledInstall)
#include "tst_killedinstall.moc"
