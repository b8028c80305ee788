#include "desktopdriver.h"
#include "fakeopener.h"
#include "launcherinstallation.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QtTest>

// Every download stays silent: after the mandatory prompt the package is asked of the mail
// host, then of the update server, the full installer of the update server; the failure dialog
// comes twice and at last sends the user to the browser with the installer's address. The
// launcher's own watchdog, at its real interval, notices each stall.
namespace {

const QPoint upgradeButton(205, 64);  // 160, 50, 91 x 29
const QPoint downloadButton(325, 84); // 280, 70, 91 x 29
const QString jid = QStringLiteral("alice@tova.example");
constexpr int limitMs = 40000;

} // namespace

class TestDownloadFailure final : public QObject
{
    Q_OBJECT

private slots:
    void browserGetsInstallerAddress();

private:
    QString pressButtonOf(DesktopDriver &driver, const QString &title, const QPoint &button,
                          const QSize &size, const QString &screenshot);
};

// Waits for the window, checks its fixed size, photographs it and presses its button; returns
// what went wrong, if anything.
QString TestDownloadFailure::pressButtonOf(DesktopDriver &driver, const QString &title,
                                           const QPoint &button, const QSize &size,
                                           const QString &screenshot)
{
    const QString window = driver.waitForWindow(title, limitMs);
    if (window.isEmpty())
        return driver.errorString();
    if (driver.geometry(window).size() != size)
        return title + QStringLiteral(" has the wrong size");
    driver.screenshot(screenshot);
    return driver.click(window, button) ? QString() : driver.errorString();
}

void TestDownloadFailure::browserGetsInstallerAddress()
{
    VirtualDisplay display;
    QVERIFY2(display.start(), qPrintable(display.errorString()));
    UpdateHosts hosts;
    QVERIFY(hosts.isListening());
    hosts.offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    for (const QString &host : {UpdateHosts::mailHost, UpdateHosts::updateServer})
        hosts.silence(host, hosts.upgradePath());
    hosts.silence(UpdateHosts::updateServer, hosts.installerPath());
    const FakeOpener browser;
    QVERIFY(browser.isValid());
    LauncherInstallation installation;
    QVERIFY(installation.prepare());
    installation.setLastVersion("2.21.038");
    QVERIFY(installation.writeAccount(jid, "pw", true));

    DesktopDriver driver(display, "every-download-silent");
    QVERIFY(installation.start(display, hosts.proxyAddress()));
    QString problem = pressButtonOf(driver, "^Prompt to upgrade$", upgradeButton, QSize(400, 90),
                                    "upgrade-prompt");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    problem = pressButtonOf(driver, "^Upgrade fails$", downloadButton, QSize(400, 120),
                            "upgrade-failed");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(!driver.waitForWindow("^In the download\\.\\.\\.$").isEmpty(),
             qPrintable(driver.errorString()));
    driver.screenshot("installer-download");
    problem = pressButtonOf(driver, "^Download failed$", downloadButton, QSize(400, 120),
                            "download-failed");
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    QVERIFY(installation.waitForEnd(limitMs));
    QVERIFY(installation.endedNormally());
    QCOMPARE(installation.exitCode(), 0);
    QCOMPARE(browser.calls(),
             QStringList{"http://" + UpdateHosts::updateServer + hosts.installerPath()});
    QVERIFY(installation.clientStarts().isEmpty());
    QCOMPARE(hosts.proxiedRequests(UpdateHosts::mailHost, hosts.upgradePath()), 1);
    QCOMPARE(hosts.proxiedRequests(UpdateHosts::updateServer, hosts.upgradePath()), 1);
    QCOMPARE(hosts.proxiedRequests(UpdateHosts::updateServer, hosts.installerPath()), 1);
}

QTEST_GUILESS_MAIN(TestDownloadFailure)
#include "tst_downloadfailure.moc"
