#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "sandbox.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

// The launcher is killed with SIGKILL while it moves a large package into its folder, and an
// administrator then repairs the client with the full installer before anyone starts the
// launcher again. The next start undoes the half-done installation before anything else, but
// only what the installation wrote: the folder is again exactly what it was, the repaired client
// included, and the launcher goes on to its login window.
namespace {

const QString loginTitle = QStringLiteral("^Form$");
const QString jid = QStringLiteral("alice@tova.example");
const QString journal = QStringLiteral("/.tova-install.journal");
constexpr int limitMs = 60000;
constexpr int packageFiles = 48;
constexpr int fileSize = 1024 * 1024;
// Many small files keep the moves into place, the part the journal covers, going for a while.
constexpr int smallFiles = 600;

QByteArray incompressible(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// Old files are moved aside and new ones into place for a few milliseconds only: a busy look
// catches the first file kept aside, while the update hosts of this process go on answering.
bool waitForFilesMoving(const QString &folder, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QStringList helpers = QDir(folder).entryList({".tova-install-*"},
                                                           QDir::Dirs | QDir::Hidden);
        if (!helpers.isEmpty() && !QDir(folder + "/" + helpers.first()).isEmpty())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
}

} // namespace

class TestKilledInstall final : public QObject
{
    Q_OBJECT

private slots:
    void nextStartRestoresTheFolderAndKeepsTheRepair();

private:
    // A package that replaces the client and one big file and adds many more; it lies ready
    // in the temporary folder, as after an earlier download.
    bool writePackage(const LauncherInstallation &installation) const;
};

bool TestKilledInstall::writePackage(const LauncherInstallation &installation) const
{
    using PackageFixture::writeFile;
    const QString content = installation.sandbox().root() + "/package";
    // The client of 3.2.10, carrying that version as an installation requires.
    bool written = writeFile(content + "/Tova.exe",
                             fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe"),
                             PackageFixture::programMode)
                   && Sandbox::stampVersion(content + "/Tova.exe", 3, 2, 10, 0);
    for (int i = 0; i < packageFiles && written; ++i)
        written = writeFile(QString("%1/media/%2.bin").arg(content).arg(i, 2, 10, QChar('0')),
                            incompressible(fileSize, quint32(i + 1)));
    for (int i = 0; i < smallFiles && written; ++i)
        written = writeFile(QString("%1/skins/%2.png").arg(content).arg(i), QByteArray::number(i));
    const QString archive = installation.sandbox().temp() + "/OrraTovaUpgrade3.2.10.zip";
    // Stored: unpacking is quick, and the copy into the installation is what gets killed.
    return written && PackageFixture::run("zip", {"-qr0", archive, "."}, content);
}

void TestKilledInstall::nextStartRestoresTheFolderAndKeepsTheRepair()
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
    QVERIFY(waitForFilesMoving(folder, limitMs));
    installation.kill();
    const QByteArray left = fileContent(folder + journal);
    // Seldom the installation is through before the kill lands: then the new one must stay.
    const bool committed = left.isEmpty() || left.endsWith("C\n");
    qInfo("journal at the kill: %d bytes, committed %d", int(left.size()), int(committed));
    QVERIFY(PackageFixture::snapshot(folder) != before);
    QVERIFY(PackageFixture::writeFile(folder + "/Tova.exe", "the repaired client",
                                      PackageFixture::programMode));

    // The next start, told not to sign in by itself, shows the login window and waits.
    DesktopDriver driver(display, "killed-install");
    QVERIFY(installation.start(display, hosts.proxyAddress(), {"Cancel"}));
    QVERIFY2(!driver.waitForWindow(loginTitle, limitMs).isEmpty(),
             qPrintable(driver.errorString()));
    auto after = PackageFixture::snapshot(folder);
    QCOMPARE(after.take("Tova.exe"), QByteArray("mode 7755: the repaired client"));
    auto expected = before;
    if (committed) {
        const auto package = PackageFixture::snapshot(installation.sandbox().root() + "/package");
        for (auto entry = package.cbegin(); entry != package.cend(); ++entry)
            expected.insert(entry.key(), entry.value());
    }
    expected.remove("Tova.exe");
    QCOMPARE(after.keys(), expected.keys());
    QVERIFY(after == expected);
    for (const QString &entry : after.keys())
        QVERIFY2(!entry.startsWith(".tova-install"), qPrintable(entry));
}

QTEST_GUILESS_MAIN(TestKilledInstall)
#include "tst_killedinstall.moc"
