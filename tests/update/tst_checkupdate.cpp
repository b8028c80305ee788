/*
 * Drives CheckUpdate from the version request to its outcome: the login goes on, a package or
 * delta is handed over, the upgrade is put off, or a failure dialog or the installer takes over.
 * HttpFake stands in as proxy for both hosts: a test prepares answers and files, calls
 * startCheck() or reachPrompt(), clicks real widgets and waits for the signals recorded in
 * m_outcome. LauncherState, UpdateState, the timing and the stored settings are shared by the
 * whole process, so init() resets them and cleanup() deletes the check before the next one starts.
 * Key and timing have to be set before a check is created.
 */
#include "constants.h"
#include "fakeopener.h"
#include "filecontent.h"
#include "httpfake.h"
#include "launcherkey.h"
#include "launcherstate.h"
#include "messageboxanswerer.h"
#include "messagelog.h"
#include "platform.h"
#include "readonlyfolder.h"
#include "sandbox.h"
#include "settingsstore.h"
#include "signingkey.h"
#include "update/checkupdate.h"
#include "update/installeraddressbox.h"
#include "update/installfolderaccess.h"
#include "update/updatestate.h"
#include "welcome/updatefailed.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

// Lets Answer travel through QVariant, which addColumn() and QFETCH() use for the rows of
// pushBackMovesOnAtOnce(); the macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(HttpFake::Answer)

namespace {
// Requests go through the fake as proxy, so the client does not look these host names up; they are
// the keys under which answers are set and requests counted.
const QString updateHost = QStringLiteral("update.tova.example");
const QString mailHost = QStringLiteral("mail.acme.example");
const QString servlet = QStringLiteral("/VersionServlet");
// The file name carries recommendVersion 3.2.10 and not the name in upgradeFileUrl, which ends in
// upgrade.zip; the tests look for this name on both hosts and in the temporary folder.
const QString packageName = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
const QString upgradePath = QStringLiteral("/tovadownload/OrraTovaUpgrade3.2.10.zip");
const QString installerPath = QStringLiteral("/tovadownload/OrraTovaSetUp3.2.10.exe");
const QString installerUrl = QStringLiteral("http://") + updateHost + installerPath;
const QString installerName = QStringLiteral("OrraTovaSetUp3.2.10.exe");
// Written with 2.20.0 although the client calls itself 2.20.000: version parts are compared as
// numbers, so both name the same release.
const QString deltaName = QStringLiteral("OrraTovaDelta2.20.0-3.2.10.delta");
const QString deltaPath = QStringLiteral("/tovadownload/") + deltaName;
// The first figure limits the wait for the version reply, the second is the watchdog's interval,
// both in milliseconds. With 150 a silent host is given up soon enough for a test to wait for it.
const CheckUpdate::Timing shortWaits{3000, 150};
// Below "minVersion" of the replies served here: the upgrade is mandatory.
const QString outdatedClient = QStringLiteral("2.20.000");
// Between "minVersion" and "recommendVersion": the upgrade is only recommended.
const QString recommendedClient = QStringLiteral("3.1.0");
const QString lockText = QStringLiteral("An upgrade of Tova is already being installed. Please "
                                        "wait until it has finished, then sign in again.");
const QString clientText = QStringLiteral("Tova is running. Please quit Tova first, then sign "
                                          "in again to install the upgrade.");
const QString managedText = QStringLiteral("Upgrades of Tova on this computer are installed by "
                                           "your IT department. Please contact them to "
                                           "upgrade.");

// minVersion 2.21.038, maxVersion 3.5.0, recommendVersion 3.2.10, a ZIP upgrade package.
QByteArray versionReply()
{
    // The closing brace is the last byte: rolloutPlacesThisDesk() and
    // reportShareKeptForTheReporter_data() cut it off with chopped(1) and append a further field,
    // so nothing may follow it, not even a line end.
    return R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)"
           R"("recommendVersion":"3.2.10","fileUrl":"http://files.example/setup.exe",)"
           R"("upgradeFileUrl":"http://files.example/upgrade.zip","fileSize":1})";
}

HttpFake::Answer ok(const QByteArray &body, int delayMs = 0)
{
    HttpFake::Answer answer;
    answer.body = body;
    answer.delayMs = delayMs;
    return answer;
}

HttpFake::Answer silence()
{
    HttpFake::Answer answer;
    answer.silent = true;
    return answer;
}

// Repeats the 23 letters from A to W: byte 22 is W and byte 23 is A again. The marks ! and # do
// not occur in it, so writing one at some position is sure to change the content, and a shorter
// pattern is the beginning of a longer one.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('A' + i % 23);
    return bytes;
}

QString temporaryPath(const QString &name)
{
    return QDir::tempPath() + QLatin1Char('/') + name;
}

// An empty file is enough where no public key is configured, since the package is then taken by
// its name; a test with a key has to write real content and a signature.
bool writePresentPackage()
{
    QFile package(temporaryPath(packageName));
    return package.open(QIODevice::WriteOnly);
}

std::string clientMarker()
{
    return Constants::clientFileName.toUtf8().toStdString();
}

// Hidden dialogs do not count, as the user does not see them. Null means that none is shown yet,
// which lets callers poll the function with QTRY_VERIFY.
UpdateFailed *visibleFailureDialog()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *dialog = qobject_cast<UpdateFailed *>(window);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// What the login window would see of one CheckUpdate.
struct Outcome
{
    int finished = 0;
    // Starts as true because the tests expect checkFinish(false): a value that was not delivered
    // cannot pass for the expected one.
    bool finishValue = true;
    int downloaded = 0;
    bool upgradeMode = false;
    QString package;
    int deferred = 0;
    // Taken while the signal is being delivered, since the window's state afterwards would not
    // prove that it was hidden before the login window heard of the delay.
    bool hiddenWhenDeferred = false;
};
} // namespace

// Qt Test runs the private slots in the order declared, takes the rows of a test from the slot of
// the same name ending in _data, and wraps each row in init() and cleanup().
class TestCheckUpdate final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void versionRequestOnTheWire_data();
    void versionRequestOnTheWire();
    void replyTimeLimit_data();
    void replyTimeLimit();
    void decision_data();
    void decision();
    void rolloutPlacesThisDesk_data();
    void rolloutPlacesThisDesk();
    void reportShareKeptForTheReporter_data();
    void reportShareKeptForTheReporter();
    void noShareLeavesTheDeskUnnumbered();
    void upgradeFromMailHost();
    void deltaInPlaceOfThePackage_data();
    void deltaInPlaceOfThePackage();
    void deltaThatDoesNotInstallBringsThePackage();
    void signedDownloads_data();
    void signedDownloads();
    void signedInstaller_data();
    void signedInstaller();
    void malformedKeyRefusesUnsignedPackage_data();
    void malformedKeyRefusesUnsignedPackage();
    void packageNameOutsideTempIsUnusable_data();
    void packageNameOutsideTempIsUnusable();
    void replayedStatementIsRefused();
    void presentPackageIsVerified_data();
    void presentPackageIsVerified();
    void packageAlreadyFetchedIsUsed();
    void trickleAgainstTheRateFloor_data();
    void trickleAgainstTheRateFloor();
    void silentServersEndInBrowser_data();
    void silentServersEndInBrowser();
    void statusWindowOwnsTaskbarButton();
    void pushBackMovesOnAtOnce_data();
    void pushBackMovesOnAtOnce();
    void pushBackToTheDeltaHoldsForTheSignIn();
    void othersDeferTheUpgrade_data();
    void othersDeferTheUpgrade();
    void managedInstallation_data();
    void managedInstallation();
    void readOnlyInstallationOffersTheInstaller_data();
    void readOnlyInstallationOffersTheInstaller();
    void installingCannotBeClosed_data();
    void installingCannotBeClosed();
    void installingStopsTheWatchdog();
    void domainWithoutHostAsksServerOnly();
    void failureDialogRelaysItsClose();
    void closingThePromptAsks_data();
    void closingThePromptAsks();
    void closingWhileLoginMayGoOn();
    void linkLabelGivesUp();
    void secondCheckSendsNothing();

private:
    void usePublicKey(const QString &publicKey);
    void writeKeyLine(const QByteArray &line);
    CheckUpdate *startCheck(const QString &domain = QStringLiteral("acme.example"),
                            bool startHidden = true);
    void reachPrompt(const QByteArray &reply = versionReply());
    QString shownText() const;
    QPushButton *updateButton() const;
    QProgressBar *progressBar() const;

    Sandbox m_sandbox;
    HttpFake m_fake;
    QWidget m_loginWindow;
    // The check is a child of m_loginWindow and may be deleted by a test, by cleanup() or with its
    // parent; the guarded pointer then turns null, so a second delete does nothing.
    QPointer<CheckUpdate> m_check;
    Outcome m_outcome;
};

void TestCheckUpdate::initTestCase()
{
    QVERIFY(m_fake.isListening());
    m_sandbox.enter();
    // Every host, the update server and mail.<domain> alike, is reached through the proxy.
    qputenv("http_proxy", m_fake.proxyAddress());
}

// Puts back process-wide values that a check or a test changes, since a row must not depend on the
// one before it. The client starts as 2.20.000, so a plain version reply means a mandatory
// upgrade.
void TestCheckUpdate::init()
{
    // Rewrites deployment.ini without a key, which also drops a managedUpdates line left by
    // managedInstallation().
    usePublicKey(QString());
    m_fake.clear();
    m_outcome = Outcome();
    CheckUpdate::setTiming(CheckUpdate::Timing());
    UpdateState::fallbackCount = 0;
    LauncherState::canLoginWithoutUpgrade = true;
    LauncherState::clientVersion = outdatedClient;
    // The time of the newest accepted statement outlives a check; kept from an earlier row, it
    // could make a statement issued before it count as replayed.
    LauncherKey().settings().remove(QStringLiteral("neweststatement"));
    m_loginWindow.show();
}

void TestCheckUpdate::cleanup()
{
    // Goes first, so that the check has given up its claim and its downloads before the files are
    // removed. Null, as after a test that deleted the check itself, is fine.
    delete m_check;
    // Failure dialogs are looked for on their own, as visibleFailureDialog() would take one left
    // over for the next test's. topLevelWidgets() returns a copy of the list, so it does not
    // shrink under the loop.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<UpdateFailed *>(window))
            delete window;
    }
    // The finished file, its signature and the partial forms of both. A package left under its
    // final name would be found ready by the next check and installed without a prompt.
    for (const QString &suffix : {"", ".sig", ".tmp", ".tmp.sig"}) {
        QFile::remove(temporaryPath(packageName + suffix));
        QFile::remove(temporaryPath(installerName + suffix));
        QFile::remove(temporaryPath(deltaName + suffix));
    }
    // The claim is process-wide: were it still held, the next CheckUpdate would be refused and
    // send no request.
    QCOMPARE(UpdateState::checkInstanceActive, false);
}

// An empty key leaves the line out: only a file without the key installs unverified.
void TestCheckUpdate::usePublicKey(const QString &publicKey)
{
    writeKeyLine(publicKey.isEmpty() ? QByteArray()
                                     : "updatePublicKey=" + publicKey.toLatin1() + "\n");
}

// Written as IT would, byte for byte, so that lines no INI writer produces can be tried.
void TestCheckUpdate::writeKeyLine(const QByteArray &line)
{
    // The file is rewritten as a whole and closed when the function returns, before a check reads
    // it. The line may hold another setting of the launcher section, as managedUpdates in
    // managedInstallation().
    QFile file(m_sandbox.installFolder() + QStringLiteral("/deployment.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[launcher]\nupdateServerUrl=http://" + updateHost.toLatin1() + "\n" + line);
}

// The signals are connected after the constructor has returned, so what the check sends later is
// what reaches m_outcome. A check made directly with new, as in secondCheckSendsNothing(), is not
// recorded.
CheckUpdate *TestCheckUpdate::startCheck(const QString &domain, bool startHidden)
{
    m_check = new CheckUpdate(domain, startHidden, &m_loginWindow);
    connect(m_check, &CheckUpdate::checkFinish, this, [this](bool value) {
        ++m_outcome.finished;
        m_outcome.finishValue = value;
    });
    connect(m_check, &CheckUpdate::updatesDownloaded, this, [this](bool mode, QString &name) {
        ++m_outcome.downloaded;
        m_outcome.upgradeMode = mode;
        m_outcome.package = name;
    });
    connect(m_check, &CheckUpdate::installDeferred, this, [this] {
        ++m_outcome.deferred;
        m_outcome.hiddenWhenDeferred = m_check->isHidden();
    });
    return m_check;
}

// Expects a mandatory upgrade: the client version set by init() lies below minVersion, and no
// package waits in the temporary folder, which would be handed over without a prompt. A reply
// passed in has to keep these conditions, and a signed one needs its key written first.
void TestCheckUpdate::reachPrompt(const QByteArray &reply)
{
    m_fake.setAnswer(updateHost, servlet, ok(reply));
    startCheck();
    QTRY_VERIFY(m_check->isVisible());
    QCOMPARE(m_check->windowTitle(), QStringLiteral("Prompt to upgrade"));
}

// This helper and the two below find widgets by the object names of the form. A widget renamed
// there has to be renamed here as well, since findChild() returns null for a name it does not
// find.
QString TestCheckUpdate::shownText() const
{
    return m_check->findChild<QLabel *>(QStringLiteral("lb_text"))->text();
}

QPushButton *TestCheckUpdate::updateButton() const
{
    return m_check->findChild<QPushButton *>(QStringLiteral("pb_update"));
}

QProgressBar *TestCheckUpdate::progressBar() const
{
    return m_check->findChild<QProgressBar *>(QStringLiteral("progressBar"));
}

void TestCheckUpdate::versionRequestOnTheWire_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("target");

    const QByteArray address = "http://" + updateHost.toUtf8() + servlet.toUtf8() + "?domain=";
    QTest::newRow("host name") << "acme.example" << address + "acme.example";
    // Unescaped, the ampersand would begin a second query parameter and the space would break the
    // request line. The expected text has the ampersand as %26, the equals sign as %3D and the
    // space as %20.
    QTest::newRow("typed query characters") << "a&b=c d" << address + "a%26b%3Dc%20d";
}

void TestCheckUpdate::versionRequestOnTheWire()
{
    QFETCH(QString, domain);
    QFETCH(QByteArray, target);

    // A reply whose errorMsg is not OK ends the check with the login going on, so the version
    // request stays the sole one to examine.
    m_fake.setAnswer(updateHost, servlet, ok(R"({"errorMsg":"busy"})"));
    startCheck(domain);
    QTRY_COMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
    QCOMPARE(m_fake.requests().size(), 1);
    const HttpFake::Request request = m_fake.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.proxied);
    QCOMPARE(request.target, target);
    QCOMPARE(request.body, QByteArray("specialType=win"));
    // The body has 15 bytes: 11 for specialType, one for the equals sign and 3 for win.
    QCOMPARE(request.headers.value("content-length"), QByteArray("15"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/octet-stream"));
    QVERIFY(m_check->isHidden());
}

void TestCheckUpdate::replyTimeLimit_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("used");

    QTest::newRow("slower than the limit") << 900 << 300 << false;
    QTest::newRow("inside the limit") << 100 << 1500 << true;
}

void TestCheckUpdate::replyTimeLimit()
{
    QFETCH(int, delayMs);
    QFETCH(int, limitMs);
    QFETCH(bool, used);

    CheckUpdate::setTiming({limitMs, 5000});
    m_fake.setAnswer(updateHost, servlet, ok(versionReply(), delayMs));
    const MessageLog log;
    startCheck();
    // A reply in time is recognised by its effect: the outdated client gets the prompt, and the
    // flag that init() had set to true is taken back.
    if (used) {
        QTRY_VERIFY(m_check->isVisible());
        QCOMPARE(m_outcome.finished, 0);
        QCOMPARE(LauncherState::canLoginWithoutUpgrade, false);
        return;
    }
    QTRY_COMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
    QVERIFY(log.messages().contains(QStringLiteral("Fail to connect server!")));
    QCOMPARE(LauncherState::canLoginWithoutUpgrade, true);
    QVERIFY(m_check->isHidden());
}

void TestCheckUpdate::decision_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("packagePresent");
    // flagBefore and flagAfter are the values of canLoginWithoutUpgrade around the check. Where
    // they differ, the check must have written the flag; where they agree, the row shows a value
    // that has to come through unchanged.
    QTest::addColumn<bool>("flagBefore");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("flagAfter");

    // Against minVersion 2.21.038, recommendVersion 3.2.10, maxVersion 3.5.0.
    QTest::newRow("present, below recommended") << "3.0.0" << true << true << "install" << true;
    // A client above maxVersion is treated like one that is too old: 3.6.0 lies above 3.5.0, so
    // the upgrade is mandatory and the flag goes to false.
    QTest::newRow("present, above max") << "3.6.0" << true << false << "install" << false;
    QTest::newRow("present, at recommended") << "3.2.10" << true << false << "login" << false;
    QTest::newRow("absent, above max") << "3.6.0" << false << true << "prompt" << false;
    // Leading zeros do not count: 3.2.010 equals 3.2.10, as 2.21.38 in the next row equals
    // minVersion 2.21.038, so neither client is prompted.
    QTest::newRow("absent, at recommended") << "3.2.010" << false << false << "login" << true;
    QTest::newRow("absent, not below min") << "2.21.38" << false << false << "login" << true;
    QTest::newRow("absent, below min") << "2.21.037" << false << true << "prompt" << false;
}

void TestCheckUpdate::decision()
{
    QFETCH(QString, client);
    QFETCH(bool, packagePresent);
    QFETCH(bool, flagBefore);
    QFETCH(QString, outcome);
    QFETCH(bool, flagAfter);

    if (packagePresent) {
        QFile package(temporaryPath(packageName));
        QVERIFY(package.open(QIODevice::WriteOnly));
    }
    LauncherState::clientVersion = client;
    LauncherState::canLoginWithoutUpgrade = flagBefore;
    m_fake.setAnswer(updateHost, servlet, ok(versionReply()));
    startCheck();
    // Waits for whichever of the three endings comes first; the comparisons below then require the
    // expected one and rule out the other two.
    QTRY_VERIFY(m_outcome.finished + m_outcome.downloaded > 0 || m_check->isVisible());
    QCOMPARE(LauncherState::canLoginWithoutUpgrade, flagAfter);
    QCOMPARE(m_outcome.finished, outcome == QLatin1String("login") ? 1 : 0);
    QCOMPARE(m_outcome.downloaded, outcome == QLatin1String("install") ? 1 : 0);
    QCOMPARE(m_check->isVisible(), outcome == QLatin1String("prompt"));
    if (outcome == QLatin1String("install")) {
        QCOMPARE(m_outcome.upgradeMode, true);
        QCOMPARE(m_outcome.package, packageName);
    }
    if (outcome != QLatin1String("prompt"))
        return;
    QVERIFY(m_loginWindow.isHidden());
    QCOMPARE(m_check->size(), QSize(400, 90));
    QCOMPARE(m_check->findChild<QLabel *>("lb_text")->text(),
             QStringLiteral("Your version is too low, it must be upgraded to log in"));
    QCOMPARE(updateButton()->text(), QStringLiteral("upgrade"));
    QVERIFY(updateButton()->isVisible());
    QVERIFY(!progressBar()->isVisible());
    QVERIFY(!m_check->findChild<QLabel *>("linkLabel")->isVisible());
}

void TestCheckUpdate::rolloutPlacesThisDesk_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("inside"); // the share ends just above this desk's number, or at it
    QTest::addColumn<bool>("installed");

    QTest::newRow("recommended, just inside") << recommendedClient << true << true;
    QTest::newRow("recommended, just outside") << recommendedClient << false << false;
    // Outside the share like the row above, but 2.20.000 lies below minVersion, and a mandatory
    // upgrade does not wait for the roll-out.
    QTest::newRow("mandatory, outside") << outdatedClient << false << true;
}

// The package lying ready is installed only where the desk's own number falls inside the share,
// unless the upgrade is mandatory.
void TestCheckUpdate::rolloutPlacesThisDesk()
{
    QFETCH(QString, client);
    QFETCH(bool, inside);
    QFETCH(bool, installed);

    QVERIFY(writePresentPackage());
    // The share in hundredths of a percent that ends at this desk's number, rounded down.
    const quint64 number = SettingsStore::deskNumber().value();
    // Maps the desk's number from the range below 2^32 to hundredths of a percent: 2147483648
    // times 10000, shifted right by 32 bits, gives 5000. The product needs up to 46 bits, hence
    // the 64-bit type.
    const quint64 below = number * 10000 >> 32;
    // For that number the share is 50.01 percent when the desk is to be inside and 50.00 when it
    // is to be outside: a share of 5000 hundredths ends exactly at 2147483648, and the desk
    // standing there is no longer part of it.
    const QByteArray percent = QByteArray::number((below + (inside ? 1 : 0)) / 100.0, 'f', 2);
    LauncherState::clientVersion = client;
    m_fake.setAnswer(updateHost, servlet,
                     ok(versionReply().chopped(1) + R"(,"rolloutPercent":)" + percent + "}"));
    startCheck();
    QTRY_VERIFY(m_outcome.finished + m_outcome.downloaded > 0);
    QCOMPARE(m_outcome.downloaded, installed ? 1 : 0);
    QCOMPARE(m_outcome.finished, installed ? 0 : 1);
    QVERIFY(QFile::exists(temporaryPath(packageName)));
    // The number must not be drawn anew, or a desk would move in and out of the share from one
    // sign-in to the next.
    QCOMPARE(SettingsStore::deskNumber().value(), number);
}

void TestCheckUpdate::reportShareKeptForTheReporter_data()
{
    QTest::addColumn<double>("kept");     // before the check; negative: none
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("hundredths");  // after it; -1: none

    const QByteArray named = versionReply().chopped(1) + R"(,"crashReportPercent":12.5})";
    QTest::newRow("named") << -1.0 << named << 1250;
    QTest::newRow("named anew") << 50.0 << named << 1250;
    QTest::newRow("no longer named") << 50.0 << versionReply() << -1;
    // A reply that cannot be parsed says nothing about the share, unlike a usable reply without
    // one, so the stored 50.0 stays, read back as 5000 hundredths.
    QTest::newRow("unusable reply") << 50.0 << QByteArray("{garbage") << 5000;
}

// The crash reporter runs when the launcher does not: the share of the last usable reply waits
// for it in the launcher's key, and a reply that names none lets every desk mail again.
void TestCheckUpdate::reportShareKeptForTheReporter()
{
    QFETCH(double, kept);
    QFETCH(QByteArray, reply);
    // A negative value clears the share, so that a row without one does not start with what the
    // row before it has left.
    LauncherKey().setReportShare(kept < 0 ? std::nullopt : FleetShare::fromPercent(kept));
    // 3.1.0 with no package present ends in the login going on, so finished tells when the reply
    // has been dealt with.
    LauncherState::clientVersion = recommendedClient;
    m_fake.setAnswer(updateHost, servlet, ok(reply));
    startCheck();
    QTRY_COMPARE(m_outcome.finished, 1);
    const std::optional<FleetShare> share = LauncherKey().reportShare();
    QTEST(share ? share->hundredthsOfPercent() : -1, "hundredths");
}

// A reply without a share is answered as before roll-outs, and the desk draws no number.
void TestCheckUpdate::noShareLeavesTheDeskUnnumbered()
{
    QSettings launcherKey(m_sandbox.config() + QStringLiteral("/TovaLogin/TovaLogin.conf"),
                          QSettings::IniFormat);
    // A number left by an earlier test such as rolloutPlacesThisDesk() would make the last
    // comparison fail, so it is removed, and sync() writes the removal out before the check
    // starts.
    launcherKey.remove(QStringLiteral("desknumber"));
    launcherKey.sync();
    QVERIFY(writePresentPackage());
    LauncherState::clientVersion = recommendedClient;
    m_fake.setAnswer(updateHost, servlet, ok(versionReply()));
    startCheck();
    QTRY_COMPARE(m_outcome.downloaded, 1);
    // QSettings keeps what it has read in memory; sync() takes in what the check may have written
    // to the file meanwhile.
    launcherKey.sync();
    QVERIFY(!launcherKey.contains(QStringLiteral("desknumber")));
}

void TestCheckUpdate::upgradeFromMailHost()
{
    const QByteArray package = pattern(1572864);
    m_fake.setAnswer(mailHost, upgradePath, ok(package));
    const MessageLog log;
    reachPrompt();
    QTest::mouseClick(updateButton(), Qt::LeftButton);
    // Looked at without waiting: the click itself has to switch the window to the progress status,
    // before the package has arrived.
    QCOMPARE(m_check->windowTitle(), QStringLiteral("In the upgrade..."));
    QVERIFY(progressBar()->isVisible());
    QVERIFY(!updateButton()->isVisible());

    QTRY_COMPARE(m_outcome.downloaded, 1);
    QCOMPARE(m_outcome.upgradeMode, true);
    QCOMPARE(m_outcome.package, packageName);
    QCOMPARE(fileContent(temporaryPath(packageName)), package);
    // The partial download has the .tmp name and the package its final one, so a transfer broken
    // off is not found as a ready package.
    QVERIFY(!QFile::exists(temporaryPath(packageName + ".tmp")));
    QCOMPARE(progressBar()->maximum(), package.size());
    QCOMPARE(progressBar()->value(), package.size());
    QCOMPARE(m_fake.count(mailHost, upgradePath), 1);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 0);
    QCOMPARE(m_outcome.finished, 0);
    // No key in deployment.ini: the package goes unverified, and the debug log says so.
    QCOMPARE(log.messages().count(QStringLiteral("Packages are installed unverified: "
                                                 "deployment.ini names no updatePublicKey")),
             1);
}

namespace {

// The version reply with one delta from the installed client's version (2.20.000 written as
// 2.20.0) and the package's size.
QByteArray replyOfferingDelta(const QJsonObject &delta, int packageSize)
{
    // Replaces the fileSize of 1 in the version reply: the delta is weighed against the package's
    // size, and next to a single byte it would not count as the smaller download.
    QJsonObject reply = QJsonDocument::fromJson(versionReply()).object();
    reply.insert("fileSize", packageSize);
    reply.insert("deltas", QJsonArray{delta});
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QJsonObject deltaOffer(const QByteArray &delta, const QString &url = deltaPath)
{
    return {{"from", "2.20.0"},
            {"url", url},
            {"size", delta.size()},
            {"sha256", QString::fromLatin1(QCryptographicHash::hash(
                           delta, QCryptographicHash::Sha256).toHex())}};
}

QString spentDelta()
{
    // The setting holds the hash of the delta last fetched, which is how a check recognises an
    // offer it has already tried.
    return LauncherKey().settings().value(QStringLiteral("spentdelta")).toString();
}

} // namespace

void TestCheckUpdate::deltaInPlaceOfThePackage_data()
{
    QTest::addColumn<QString>("change");  // to the offer, the reply or the desk
    QTest::addColumn<QString>("served");  // how the hosts serve the delta
    QTest::addColumn<bool>("takesDelta"); // the delta is handed over, else the package
    QTest::addColumn<int>("deltaRequests");

    QTest::newRow("delta from the mail host") << "" << "whole" << true << 1;
    QTest::newRow("address a bare file name") << "bare name" << "whole" << true << 1;
    QTest::newRow("mail host silent: update server") << "" << "mail host silent" << true << 2;
    QTest::newRow("signed, signature valid") << "signed" << "whole" << true << 1;
    // Refused before a request is made, as are the rows down to the reply without signature: an
    // offer for another version, one of 100000 bytes for a package of 200000, a foreign host,
    // another file type or a hash already spent brings the package at once.
    QTest::newRow("from another version") << "from 2.19.0" << "whole" << false << 0;
    QTest::newRow("half the package") << "package twice the delta" << "whole" << false << 0;
    QTest::newRow("address on another host") << "other host" << "whole" << false << 0;
    QTest::newRow("not named .delta") << "not .delta" << "whole" << false << 0;
    QTest::newRow("fetched once before") << "spent" << "whole" << false << 0;
    QTest::newRow("signed, reply without signature") << "signed unsigned" << "whole" << false
                                                     << 0;
    // A missing file counts as not delivered, so the next host is asked. Content that arrives
    // damaged or short ends the delta after one request, and the package follows.
    QTest::newRow("missing on the mail host: update server") << "" << "missing" << true << 2;
    QTest::newRow("missing on both hosts") << "" << "missing on both" << false << 2;
    QTest::newRow("damaged") << "" << "damaged" << false << 1;
    QTest::newRow("truncated") << "" << "truncated" << false << 1;
    // Broken off at the reply's size, it counts as not delivered by the mail host.
    QTest::newRow("longer than the reply says: the update server's")
        << "" << "longer" << true << 2;
    QTest::newRow("signed, signature wrong") << "signed wrongly" << "whole" << false << 1;
    QTest::newRow("signed, the reply's size not the statement's")
        << "signed, other size" << "whole" << true << 1;
}

// A delta offered for the installed version comes in place of the package, from the package's
// hosts: one that does not arrive is asked of the next host, and any other fault brings the
// package at once (the watchdog here waits minutes); a delta is fetched at most once.
void TestCheckUpdate::deltaInPlaceOfThePackage()
{
    QFETCH(QString, change);
    QFETCH(QString, served);
    QFETCH(bool, takesDelta);
    QFETCH(int, deltaRequests);

    // 100000 against 300000 bytes keeps the delta below half the package, the point at which it is
    // no longer taken.
    const QByteArray delta = pattern(100000);
    const QByteArray package = pattern(300000);
    QJsonObject offer = deltaOffer(delta, change == "bare name" ? deltaName : deltaPath);
    if (change == "from 2.19.0")
        offer.insert("from", "2.19.0");
    if (change == "other host")
        offer.insert("url", "http://" + mailHost + deltaPath);
    if (change == "not .delta")
        offer.insert("url", "/tovadownload/OrraTovaDelta.bin");
    const SigningKey key;
    if (change.startsWith("signed")) {
        usePublicKey(key.publicText());
        if (change != "signed unsigned") {
            // The wrong signature is a genuine one, made with the same key over the package, so
            // the key is right and just the signed content differs.
            const QByteArray signature = key.sign(change == "signed wrongly" ? package : delta);
            offer.insert("signature", QString::fromLatin1(signature.toBase64()));
        }
        // With a key set, the package needs its signature as well, or a row that falls back to it
        // could not have it accepted.
        m_fake.setAnswer(mailHost, upgradePath + ".sig", ok(key.sign(package)));
    }
    // Written in each row, be it as an empty text, because the row before may have left the hash
    // of the same delta, and the offer would be refused.
    LauncherKey().settings().setValue("spentdelta", change == "spent" ? offer["sha256"].toString()
                                                                      : QString());
    // With 600000 ms the watchdog cannot act within the time the test waits, so a change to the
    // next host or to the package has to come from the fault itself. The silent mail host is the
    // one case that needs the watchdog.
    CheckUpdate::setTiming(served == "mail host silent" ? shortWaits
                                                        : CheckUpdate::Timing{3000, 600000});
    const int packageSize = change == "package twice the delta" ? 2 * delta.size()
                                                                : package.size();
    // The offer describes the untouched delta, so the changes below put the served bytes at odds
    // with its size or hash: 99000 bytes when truncated, 149152 when longer.
    QByteArray sent = delta;
    if (served == "damaged")
        sent[5000] = '!';
    if (served == "truncated")
        sent.chop(1000);
    if (served == "longer")
        sent += pattern(48 * 1024);
    if (served == "mail host silent")
        m_fake.setAnswer(mailHost, deltaPath, silence());
    else if (!served.startsWith("missing"))
        m_fake.setAnswer(mailHost, deltaPath, ok(sent));
    // The update server has an intact delta in the damaged and truncated rows too, and the request
    // count shows that it is not asked for it.
    if (served != "missing on both")
        m_fake.setAnswer(updateHost, deltaPath, ok(delta));
    m_fake.setAnswer(mailHost, upgradePath, ok(package));

    QByteArray reply = replyOfferingDelta(offer, packageSize);
    if (change.startsWith("signed")) {
        // Signed once the offer is complete, with the true bytes of both files. The size is
        // falsified afterwards, so the statement keeps 100000 while the reply says 99.
        reply = key.signedReply(reply, packageName, package, deltaName, delta);
        if (change == "signed, other size") // unsigned: the statement's counts
            reply.replace(QByteArray("\"size\":") + QByteArray::number(delta.size()),
                          "\"size\":99");
    }
    m_fake.setAnswer(updateHost, servlet, ok(reply));
    startCheck();
    QTRY_VERIFY(m_check->isVisible());
    updateButton()->click();
    QTRY_COMPARE(m_outcome.downloaded, 1);
    QCOMPARE(m_outcome.upgradeMode, true);
    QCOMPARE(m_outcome.package, takesDelta ? deltaName : packageName);
    QCOMPARE(fileContent(temporaryPath(m_outcome.package)), takesDelta ? delta : package);
    QCOMPARE(m_fake.count(mailHost, deltaPath) + m_fake.count(updateHost, deltaPath),
             deltaRequests);
    QCOMPARE(m_fake.count(mailHost, upgradePath), takesDelta ? 0 : 1);
    QVERIFY(!visibleFailureDialog());
    QVERIFY(!QFile::exists(temporaryPath(deltaName + ".tmp")));
    QCOMPARE(QFile::exists(temporaryPath(deltaName)), takesDelta);
    // The hash is expected as soon as the delta was requested, even if it turned out useless, so
    // the next sign-in goes straight to the package. An offer refused beforehand for another
    // reason leaves the setting empty.
    QCOMPARE(spentDelta(), deltaRequests > 0 || change == "spent" ? offer["sha256"].toString()
                                                                  : QString());
}

// The login window reports a failed installation: after a delta the package follows at once,
// in place of the failure dialog, and the delta is not fetched again.
void TestCheckUpdate::deltaThatDoesNotInstallBringsThePackage()
{
    const QByteArray delta = pattern(100000);
    const QByteArray package = pattern(300000);
    LauncherKey().settings().remove("spentdelta");
    CheckUpdate::setTiming({3000, 600000});
    m_fake.setAnswer(mailHost, deltaPath, ok(delta));
    m_fake.setAnswer(mailHost, upgradePath, ok(package));
    m_fake.setAnswer(updateHost, servlet, ok(replyOfferingDelta(deltaOffer(delta),
                                                                package.size())));
    startCheck();
    QTRY_VERIFY(m_check->isVisible());
    updateButton()->click();
    QTRY_COMPARE(m_outcome.downloaded, 1);
    QCOMPARE(m_outcome.package, deltaName);
    QVERIFY(QFile::remove(temporaryPath(deltaName))); // as the installer does

    // Called as the login window does after a failed installation. The delta is marked as spent,
    // which leaves the package as the next thing to fetch, so downloaded goes to 2 without another
    // click.
    m_check->showUpdateFailed();
    QTRY_COMPARE(m_outcome.downloaded, 2);
    QCOMPARE(m_outcome.package, packageName);
    QVERIFY(!visibleFailureDialog());
    QCOMPARE(m_fake.count(mailHost, deltaPath), 1);
    QCOMPARE(m_fake.count(mailHost, upgradePath), 1);

    // Installing the package fails too: now the failure dialog takes over.
    m_check->showUpdateFailed();
    QTRY_VERIFY(visibleFailureDialog());
    QCOMPARE(m_fake.count(mailHost, deltaPath), 1);
}

void TestCheckUpdate::signedDownloads_data()
{
    QTest::addColumn<bool>("mailTampered");
    QTest::addColumn<bool>("signaturesServed");
    QTest::addColumn<bool>("otherRelease"); // both hosts serve another signed package
    QTest::addColumn<QString>("source");    // host whose package is handed over, or none

    QTest::newRow("signed package from the mail host") << false << true << false << mailHost;
    QTest::newRow("tampered on the mail host, signed on the server")
        << true << true << false << updateHost;
    QTest::newRow("no signature anywhere") << false << false << false << QString();
    QTest::newRow("endless signature on the mail host, signed on the server")
        << false << true << false << updateHost;
    // Signature and package belong together here, but the signed reply describes another package,
    // so a genuine file of some other release cannot stand in for the announced one.
    QTest::newRow("signed package of another release")
        << false << true << true << QString();
}

void TestCheckUpdate::signedDownloads()
{
    QFETCH(bool, mailTampered);
    QFETCH(bool, signaturesServed);
    QFETCH(bool, otherRelease);
    QFETCH(QString, source);
    // Taken from the row's name, so that row has to keep its first word when renamed.
    const bool endless = QString(QTest::currentDataTag()).startsWith("endless");

    const SigningKey key;
    usePublicKey(key.publicText());
    CheckUpdate::setTiming(shortWaits);
    const QByteArray package = pattern(200000);
    // 190000 bytes instead of 200000: the content is a true beginning of the stated package and
    // properly signed, but not the file the statement describes.
    const QByteArray served = otherRelease ? pattern(190000) : package;
    QByteArray tampered = served;
    tampered[1000] = '!';
    m_fake.setAnswer(mailHost, upgradePath, ok(mailTampered ? tampered : served));
    m_fake.setAnswer(updateHost, upgradePath, ok(served));
    if (signaturesServed) {
        HttpFake::Answer mailSignature = ok(key.sign(served));
        if (endless) {
            // The valid signature is followed by 1 MiB more, and chunked sending announces no
            // length, so the client must count while it reads.
            mailSignature.body += pattern(1 << 20);
            mailSignature.chunked = true;
        }
        m_fake.setAnswer(mailHost, upgradePath + ".sig", mailSignature);
        m_fake.setAnswer(updateHost, upgradePath + ".sig", ok(key.sign(served)));
    }
    const MessageLog log;
    reachPrompt(key.signedReply(versionReply(), packageName, package));
    updateButton()->click();
    if (source.isEmpty()) {
        QTRY_VERIFY(visibleFailureDialog());
        QCOMPARE(m_outcome.downloaded, 0);
        QVERIFY(!QFile::exists(temporaryPath(packageName)));
    } else {
        QTRY_COMPARE(m_outcome.downloaded, 1);
        QCOMPARE(m_outcome.package, packageName);
        QCOMPARE(fileContent(temporaryPath(packageName)), package);
        QCOMPARE(m_fake.count(source, upgradePath + ".sig"), 1);
        QCOMPARE(m_fake.count(updateHost, upgradePath), source == updateHost ? 1 : 0);
    }
    QVERIFY(!QFile::exists(temporaryPath(packageName + ".tmp")));
    QVERIFY(!QFile::exists(temporaryPath(packageName + ".tmp.sig")));
    // The signature stays beside a package that was accepted, where a later check finds it if the
    // package still lies ready.
    QCOMPARE(QFile::exists(temporaryPath(packageName + ".sig")), !source.isEmpty());
    // Broken off at the most a signature file may hold, not written to its end.
    QCOMPARE(log.messages().filter("ended: the body exceeds the size announced for it").size(),
             endless ? 1 : 0);
}

void TestCheckUpdate::signedInstaller_data()
{
    QTest::addColumn<bool>("tampered");
    QTest::newRow("signed installer is handed over") << false;
    QTest::newRow("tampered installer is not") << true;
}

// Both upgrade sources stay silent; the failure dialog's button fetches the full installer,
// which is started only when its signature verifies.
void TestCheckUpdate::signedInstaller()
{
    QFETCH(bool, tampered);
    const SigningKey key;
    usePublicKey(key.publicText());
    CheckUpdate::setTiming(shortWaits);
    const QByteArray installer = pattern(300000);
    QByteArray served = installer;
    // The signature below is made over the untouched installer, so one changed byte is enough to
    // have it refused.
    if (tampered)
        served[4242] = '#';
    m_fake.setAnswer(mailHost, upgradePath, silence());
    m_fake.setAnswer(updateHost, upgradePath, silence());
    m_fake.setAnswer(updateHost, installerPath, ok(served));
    m_fake.setAnswer(updateHost, installerPath + ".sig", ok(key.sign(installer)));
    // No host serves this package, so its content is of no account; the reply merely needs a valid
    // statement to be usable under the key.
    reachPrompt(key.signedReply(versionReply(), packageName, pattern(1000)));
    updateButton()->click();
    UpdateFailed *failed = nullptr;
    // The assignment is repeated at each poll, so failed holds the dialog found at the last one;
    // the extra parentheses mark it as intended.
    QTRY_VERIFY((failed = visibleFailureDialog()));
    QTest::mouseClick(failed->findChild<QPushButton *>("pb_download"), Qt::LeftButton);

    if (tampered) {
        QTRY_VERIFY((failed = visibleFailureDialog())
                    && failed->windowTitle() == QStringLiteral("Download failed"));
        QCOMPARE(m_outcome.downloaded, 0);
    } else {
        QTRY_COMPARE(m_outcome.downloaded, 1);
        QCOMPARE(m_outcome.upgradeMode, false);
        QCOMPARE(m_outcome.package, installerName);
    }
    QCOMPARE(m_fake.count(updateHost, installerPath + ".sig"), 1);
    QCOMPARE(fileContent(temporaryPath(installerName)), tampered ? QByteArray() : installer);
}

// A key that is there but does not decode must not switch checking off: no statement verifies
// under it, so the reply counts as unusable, the login goes on and nothing is fetched.
void TestCheckUpdate::malformedKeyRefusesUnsignedPackage_data()
{
    QTest::addColumn<QByteArray>("keyLine");
    const QByteArray key = SigningKey().publicKey.toBase64();
    QTest::newRow("empty") << QByteArray("updatePublicKey=\n");
    QTest::newRow("quoted empty") << QByteArray("updatePublicKey=\"\"\n");
    QTest::newRow("variant") << QByteArray("updatePublicKey=@Variant()\n");
    // QSettings reads unquoted commas as a list of strings, so the value is no single text,
    // although each part is a genuine key.
    QTest::newRow("three keys") << "updatePublicKey=" + key + "," + key + "," + key + "\n";
    QTest::newRow("no Base64") << QByteArray("updatePublicKey=not a key\n");
}

void TestCheckUpdate::malformedKeyRefusesUnsignedPackage()
{
    QFETCH(QByteArray, keyLine);
    writeKeyLine(keyLine);
    const SigningKey signer;
    // Package, signature and statement match one another, so the key line is left as the sole
    // reason for the refusal.
    const QByteArray package = pattern(20000);
    m_fake.setAnswer(mailHost, upgradePath, ok(package));
    m_fake.setAnswer(mailHost, upgradePath + ".sig", ok(signer.sign(package)));
    m_fake.setAnswer(updateHost, servlet,
                     ok(signer.signedReply(versionReply(), packageName, package)));
    const MessageLog log;
    startCheck();
    QTRY_COMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.downloaded, 0);
    QVERIFY(m_check->isHidden());
    QCOMPARE(m_fake.requests().size(), 1); // the version request alone
    QVERIFY(!log.messages().contains(QStringLiteral(
        "Packages are installed unverified: deployment.ini names no updatePublicKey")));
}

// Upgrade addresses ending in "/", "/." or "/.." once gave the names "", "." or "..", and the
// download went to <temp>/.tmp or above the temporary folder. Such a reply is unusable now.
void TestCheckUpdate::packageNameOutsideTempIsUnusable_data()
{
    QTest::addColumn<QByteArray>("reply");
    const QByteArray head = R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)";
    QTest::newRow("address ends in a slash")
        << head + R"("recommendVersion":"3.2.10","upgradeFileUrl":"http://files.example/"})";
    // Here the version carries the path: with a slash and two dots in it, a name put together from
    // it would point above the temporary folder.
    QTest::newRow("version climbs")
        << head + R"("recommendVersion":"/..","upgradeFileUrl":""})";
    QTest::newRow("version ends in a dot")
        << head + R"("recommendVersion":"3.2.10/.","upgradeFileUrl":""})";
    QTest::newRow("installer address ends in a slash")
        << head + R"("recommendVersion":"3.2.10","fileUrl":"http://files.example/x/",)"
                  R"("upgradeFileUrl":"http://files.example/upgrade.zip"})";
    QTest::newRow("version not dotted digits")
        << head + R"("recommendVersion":"3.2.10b","upgradeFileUrl":"u.zip"})";
}

void TestCheckUpdate::packageNameOutsideTempIsUnusable()
{
    QFETCH(QByteArray, reply);
    // The parent folder is watched as well, because a name of two dots would place the file there.
    // Hidden entries are listed, since a name starting with a dot, such as .tmp, would otherwise
    // be missed.
    const QDir above = QFileInfo(QDir::tempPath()).dir();
    const QStringList before = above.entryList(QDir::AllEntries | QDir::Hidden);
    m_fake.setAnswer(updateHost, servlet, ok(reply));
    const MessageLog log;
    startCheck();
    QTRY_COMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
    QCOMPARE(m_outcome.downloaded, 0);
    QVERIFY(m_check->isHidden());
    QCOMPARE(m_fake.requests().size(), 1); // the version request alone
    QCOMPARE(above.entryList(QDir::AllEntries | QDir::Hidden), before);
    // Expects an empty folder, which holds because cleanup() removes what earlier rows downloaded.
    QCOMPARE(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The desk keeps when the newest statement it accepted was issued; one issued before, as an old
// statement replayed to take the desk back would be, makes the reply unusable.
void TestCheckUpdate::replayedStatementIsRefused()
{
    const SigningKey key;
    usePublicKey(key.publicText());
    const QByteArray package = pattern(1000);
    // One fixed moment for both statements, so the second is exactly one second older, however
    // long the test takes.
    const QDateTime issued = QDateTime::currentDateTimeUtc();
    reachPrompt(key.signedReply(versionReply(), packageName, package, QString(), QByteArray(),
                                issued));
    // The stored time has whole seconds, so the milliseconds are taken off: 10:00:05.432 becomes
    // 10:00:05.000.
    QCOMPARE(SettingsStore::newestStatement(), issued.addMSecs(-issued.time().msec()));
    // A second check is refused while the first one exists, so the first has to go before
    // startCheck() is called again.
    delete m_check;

    m_fake.clear();
    m_fake.setAnswer(updateHost, servlet,
                     ok(key.signedReply(versionReply(), packageName, package, QString(),
                                        QByteArray(), issued.addSecs(-1))));
    startCheck();
    QTRY_COMPARE(m_outcome.finished, 1);
    QVERIFY(m_check->isHidden());
    QCOMPARE(m_fake.requests().size(), 1); // the version request alone
}

void TestCheckUpdate::presentPackageIsVerified_data()
{
    QTest::addColumn<QString>("kept"); // what lies beside the package: "signature", "other", ""
    QTest::addColumn<QString>("access"); // "": the user's alone, "others" may write, "owner"
    QTest::addColumn<bool>("installed");
    QTest::newRow("signed") << "signature" << "" << true;
    QTest::newRow("signature of other content") << "other" << "" << false;
    QTest::newRow("unsigned") << "" << "" << false;
    // The signature verifies, but the statement is made over 5001 bytes while 5000 lie on the
    // disk: a signed package is refused when it is not the announced one.
    QTest::newRow("signed, but not the stated package") << "unstated" << "" << false;
    // Another user could change it after its check: ignored, though its signature verifies.
    QTest::newRow("signed, but others may write it") << "signature" << "others" << false;
    QTest::newRow("signed, but another user's") << "signature" << "owner" << false;
}

void TestCheckUpdate::presentPackageIsVerified()
{
    QFETCH(QString, kept);
    QFETCH(QString, access);
    QFETCH(bool, installed);
    if (access == "owner" && ::geteuid() != 0)
        QSKIP("only the superuser gives a file away");
    const SigningKey key;
    usePublicKey(key.publicText());
    const QByteArray package = pattern(5000);
    QFile file(temporaryPath(packageName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(package);
    file.close();
    if (!kept.isEmpty()) {
        QFile signature(temporaryPath(packageName + ".sig"));
        QVERIFY(signature.open(QIODevice::WriteOnly));
        signature.write(key.sign(kept == "other" ? pattern(10) : package));
    }
    const QByteArray path = QFile::encodeName(temporaryPath(packageName));
    // Mode 0646 adds write access for users other than the owner and the group. Content and
    // signature stay valid, so the access alone decides the row.
    if (access == "others")
        QCOMPARE(::chmod(path.constData(), 0646), 0);
    if (access == "owner")
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    // The installed client is fine for logging in but below the recommended version: a
    // trusted package lying ready is installed without asking.
    LauncherState::clientVersion = QStringLiteral("3.1.0");
    m_fake.setAnswer(updateHost, servlet,
                     ok(key.signedReply(versionReply(), packageName,
                                        kept == "unstated" ? pattern(5001) : package)));
    startCheck();
    QTRY_VERIFY(m_outcome.downloaded + m_outcome.finished > 0);
    QCOMPARE(m_outcome.downloaded, installed ? 1 : 0);
    // One that is not the user's alone is left where it lies, for its owner to remove.
    QCOMPARE(QFile::exists(temporaryPath(packageName)), installed || !access.isEmpty());
}

void TestCheckUpdate::packageAlreadyFetchedIsUsed()
{
    // Comes before the package is laid down: found at the start, it would have been handed over
    // without the prompt whose button is tried here.
    reachPrompt();
    QFile package(temporaryPath(packageName));
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.close();
    updateButton()->click();
    QCOMPARE(m_outcome.downloaded, 1);
    QCOMPARE(m_outcome.package, packageName);
    QCOMPARE(m_fake.count(mailHost, upgradePath), 0);
}

void TestCheckUpdate::trickleAgainstTheRateFloor_data()
{
    QTest::addColumn<int>("pieceSize"); // one piece every 30 ms
    QTest::addColumn<bool>("keptPace");

    // 1000 bytes every 30 ms are about 33000 a second; 30000 bytes take 30 pieces and some 900 ms,
    // six watchdog intervals of 150 ms.
    QTest::newRow("steady, far above the floor") << 1000 << true;
    // About 330 bytes a second against the 1 KiB of the default floor.
    QTest::newRow("below the floor: left like a silent host") << 10 << false;
}

// Small and without length, the body never reports progress; it arrives in pieces over several
// watchdog intervals, each piece showing a live transfer. Only one that keeps the floor's rate
// is waited for.
void TestCheckUpdate::trickleAgainstTheRateFloor()
{
    QFETCH(int, pieceSize);
    QFETCH(bool, keptPace);

    CheckUpdate::setTiming(shortWaits);
    HttpFake::Answer trickle = ok(pattern(30000));
    trickle.chunked = true;
    trickle.pieceSize = pieceSize;
    trickle.pieceIntervalMs = 30;
    const QByteArray fromServer = pattern(2000);
    m_fake.setAnswer(mailHost, upgradePath, trickle);
    m_fake.setAnswer(updateHost, upgradePath, ok(fromServer));
    reachPrompt();
    updateButton()->click();
    // Ten seconds instead of the usual five. At 10 bytes a piece the mail host would need 3000
    // pieces and 90 seconds, so waiting it out cannot pass for success.
    QTRY_COMPARE_WITH_TIMEOUT(m_outcome.downloaded, 1, 10000);
    QCOMPARE(fileContent(temporaryPath(packageName)), keptPace ? trickle.body : fromServer);
    QCOMPARE(m_fake.count(updateHost, upgradePath), keptPace ? 0 : 1);
    QVERIFY(!visibleFailureDialog());
}

void TestCheckUpdate::silentServersEndInBrowser_data()
{
    QTest::addColumn<bool>("browserOpens");
    QTest::newRow("a browser opens the address") << true;
    // No browser, or a policy forbids starting one.
    QTest::newRow("nothing opens the address") << false;
}

void TestCheckUpdate::silentServersEndInBrowser()
{
    QFETCH(bool, browserOpens);
    CheckUpdate::setTiming(shortWaits);
    const FakeOpener opener;
    QVERIFY(opener.isValid());
    // An empty folder as the search path leaves no program to be found there, so nothing can open
    // the address.
    const QTemporaryDir nowhere;
    if (!browserOpens)
        qputenv("PATH", QFile::encodeName(nowhere.path())); // the fake restores PATH at its end
    m_fake.setAnswer(mailHost, upgradePath, silence());
    m_fake.setAnswer(updateHost, upgradePath, silence());
    m_fake.setAnswer(updateHost, installerPath, silence());
    reachPrompt();
    updateButton()->click();

    // The mail host stalls, the update server once, then the failure dialog.
    UpdateFailed *failed = nullptr;
    QTRY_VERIFY((failed = visibleFailureDialog()));
    QCOMPARE(failed->windowTitle(), QStringLiteral("Upgrade fails"));
    QCOMPARE(m_fake.count(mailHost, upgradePath), 1);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 1);
    QCOMPARE(UpdateState::fallbackCount, 0);
    QVERIFY(m_check->isHidden());

    // Its button fetches the full installer, which stalls as well.
    QTest::mouseClick(failed->findChild<QPushButton *>("pb_download"), Qt::LeftButton);
    QCOMPARE(m_check->windowTitle(), QStringLiteral("In the download..."));
    QVERIFY(m_check->isVisible());
    QTRY_VERIFY((failed = visibleFailureDialog())
                && failed->windowTitle() == QStringLiteral("Download failed"));
    QCOMPARE(m_fake.count(updateHost, installerPath), 1);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 1);

    // Its button opens the installer's address in the browser and quits the event loop. When
    // nothing could open it, a box first holds the address, selected, for the user to copy.
    QPushButton *download = failed->findChild<QPushButton *>("pb_download");
    // Posted instead of clicked here, because quitting the event loop takes effect while exec()
    // below is running; the shot fires once that loop has started.
    QTimer::singleShot(0, download, [download] { QTest::mouseClick(download, Qt::LeftButton); });
    struct ShownBox
    {
        QString address;
        bool readOnly = false;
        QString selected;
        QString copied;
    };
    std::optional<ShownBox> shown;
    QTimer user;
    // The box is modal and holds up the code that opened it, but timers still run in its event
    // loop. This one polls every 20 ms and plays the user once the box is there.
    connect(&user, &QTimer::timeout, this, [&user, &shown] {
        auto *box = qobject_cast<InstallerAddressBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped first, so the steps below are not begun a second time by another tick.
        user.stop();
        const auto *field = box->findChild<QLineEdit *>(QStringLiteral("address"));
        shown = ShownBox{field->text(), field->isReadOnly(), field->selectedText(), QString()};
        QGuiApplication::clipboard()->clear();
        box->findChild<QPushButton *>(QStringLiteral("copy"))->click();
        shown->copied = QGuiApplication::clipboard()->text();
        box->findChild<QPushButton *>(QStringLiteral("close"))->click();
    });
    user.start(20);
    QTimer guard;
    guard.setSingleShot(true);
    // Ends the loop with 1 after five seconds if nothing else quits it, so the comparison with 0
    // fails instead of the test hanging.
    connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QCoreApplication::exec(), 0);
    if (browserOpens) {
        QTRY_COMPARE(opener.calls(), QStringList{installerUrl});
        QVERIFY(!shown);
    } else {
        QVERIFY2(shown, "the launcher ended without showing the address");
        QCOMPARE(shown->address, installerUrl);
        QVERIFY(shown->readOnly);
        QCOMPARE(shown->selected, installerUrl);
        QCOMPARE(shown->copied, installerUrl);
    }
    QCOMPARE(m_outcome.downloaded, 0);
    QCOMPARE(m_outcome.finished, 0);
}

// The login window hides while the dialog shows a status, and a window owned by it would have
// no taskbar button then. The dialog is a top-level window with no owner through all its
// statuses, yet still the login window's child, whose end ends it.
void TestCheckUpdate::statusWindowOwnsTaskbarButton()
{
    m_fake.setAnswer(mailHost, upgradePath, silence());
    reachPrompt();
    QVERIFY(m_loginWindow.isHidden());
    QCOMPARE(m_check->parentWidget(), &m_loginWindow);
    // A native window exists once the dialog has been shown; without a transient parent the window
    // system does not tie it to the login window. The comparison with Qt::Window rules out the
    // dialog type.
    const auto standsAlone = [this] {
        return m_check->isWindow() && m_check->windowType() == Qt::Window
               && m_check->windowHandle() && !m_check->windowHandle()->transientParent();
    };
    QVERIFY(standsAlone());
    updateButton()->click();
    QCOMPARE(m_check->windowTitle(), QStringLiteral("In the upgrade..."));
    QVERIFY(m_check->isVisible());
    QVERIFY(standsAlone());
    // The request must not reach the fake only once the next test has begun.
    QTRY_COMPARE(m_fake.count(mailHost, upgradePath), 1);
}

void TestCheckUpdate::pushBackMovesOnAtOnce_data()
{
    QTest::addColumn<HttpFake::Answer>("mailAnswer");
    QTest::addColumn<HttpFake::Answer>("serverAnswer");
    QTest::addColumn<bool>("fetched");

    const HttpFake::Answer busy{503, "busy", {{"Retry-After", "120"}}};
    const HttpFake::Answer rationing{429, "slow down", {{"Retry-After", "600"}}};
    QTest::newRow("mail host 503: the update server") << busy << ok(pattern(5000)) << true;
    QTest::newRow("mail host 429: the update server") << rationing << ok(pattern(5000)) << true;
    QTest::newRow("both push back: the failure dialog") << busy << rationing << false;
}

// A host that answers 429 or 503 with Retry-After is left at once, long before the watchdog
// would call the transfer stalled, and is asked nothing more.
void TestCheckUpdate::pushBackMovesOnAtOnce()
{
    QFETCH(HttpFake::Answer, mailAnswer);
    QFETCH(HttpFake::Answer, serverAnswer);
    QFETCH(bool, fetched);

    // With the watchdog ten minutes away, moving on within the time the test waits has to be the
    // effect of the answer itself.
    CheckUpdate::setTiming({3000, 600000});
    m_fake.setAnswer(mailHost, upgradePath, mailAnswer);
    m_fake.setAnswer(updateHost, upgradePath, serverAnswer);
    reachPrompt();
    updateButton()->click();
    if (fetched) {
        QTRY_COMPARE(m_outcome.downloaded, 1);
        QCOMPARE(fileContent(temporaryPath(packageName)), serverAnswer.body);
    } else {
        QTRY_VERIFY(visibleFailureDialog());
        QCOMPARE(visibleFailureDialog()->windowTitle(), QStringLiteral("Upgrade fails"));
        // The full installer would come from the update server, which asked to be left
        // alone: the browser's dialog follows at once.
        m_fake.setAnswer(updateHost, installerPath, ok(pattern(5000)));
        QTest::mouseClick(visibleFailureDialog()->findChild<QPushButton *>("pb_download"),
                          Qt::LeftButton);
        QTRY_VERIFY(visibleFailureDialog()
                    && visibleFailureDialog()->windowTitle() == "Download failed");
    }
    // Gives a repeated request 200 ms to show up before the counts are compared; without the wait,
    // one sent late would go unseen.
    QTest::qWait(200);
    QCOMPARE(m_fake.count(mailHost, upgradePath), 1);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 1);
    QCOMPARE(m_fake.count(updateHost, installerPath), 0);
    QCOMPARE(m_outcome.downloaded, fetched ? 1 : 0);
}

// The mail host pushes the delta back and the update server lacks it: the package that follows
// comes from the update server alone, and the mail host is asked nothing more.
void TestCheckUpdate::pushBackToTheDeltaHoldsForTheSignIn()
{
    const QByteArray delta = pattern(100000);
    const QByteArray package = pattern(300000);
    LauncherKey().settings().remove("spentdelta");
    CheckUpdate::setTiming({3000, 600000});
    // No answer is set for the delta on the update server, which stands for a server that lacks
    // the file.
    m_fake.setAnswer(mailHost, deltaPath, {503, "busy", {{"Retry-After", "120"}}});
    // The mail host could deliver the package, so the count of 0 below shows that its request to
    // wait covers the package as well as the delta.
    m_fake.setAnswer(mailHost, upgradePath, ok(package));
    m_fake.setAnswer(updateHost, upgradePath, ok(package));
    m_fake.setAnswer(updateHost, servlet, ok(replyOfferingDelta(deltaOffer(delta),
                                                                package.size())));
    startCheck();
    QTRY_VERIFY(m_check->isVisible());
    updateButton()->click();
    QTRY_COMPARE(m_outcome.downloaded, 1);
    QCOMPARE(m_outcome.package, packageName);
    QCOMPARE(m_fake.count(mailHost, deltaPath), 1);
    QCOMPARE(m_fake.count(updateHost, deltaPath), 1);
    QCOMPARE(m_fake.count(mailHost, upgradePath), 0);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 1);
}

void TestCheckUpdate::othersDeferTheUpgrade_data()
{
    QTest::addColumn<QString>("cause"); // "lock", "client" or "client during download"
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<QString>("text");

    QTest::newRow("another launcher installs, prompt's button") << "lock" << false << lockText;
    QTest::newRow("another launcher installs, package present") << "lock" << true << lockText;
    QTest::newRow("client running, prompt's button") << "client" << false << clientText;
    QTest::newRow("client running, package present") << "client" << true << clientText;
    QTest::newRow("client started during the download")
        << "client during download" << false << clientText;
}

// Another launcher holding the installation's lock, or the client holding its files: the user
// is told once, and nothing is fetched, handed over or started.
void TestCheckUpdate::othersDeferTheUpgrade()
{
    QFETCH(QString, cause);
    QFETCH(bool, packagePresent);
    QFETCH(QString, text);

    // Locks the current folder, which serves as the installation's, in the place of a second
    // launcher; the lock lasts until the test returns.
    std::optional<tova::platform::FolderLock> otherLauncher;
    if (cause == QLatin1String("lock"))
        otherLauncher.emplace(QDir::currentPath().toUtf8().toStdString());
    QVERIFY(!otherLauncher || otherLauncher->isHeld());
    std::optional<tova::platform::RunningMarker> client;
    if (cause == QLatin1String("client"))
        client.emplace(clientMarker());
    // Limits the connection to this test: m_fake outlives it and would go on calling a lambda that
    // refers to a local. Declared after client, the object is destroyed first, so the connection
    // ends before client does.
    const QObject duringTest;
    if (cause == QLatin1String("client during download")) {
        // The client appears with the first request for the package, after the check has found
        // nothing in its way. The count and the test of client keep the marker from being set up
        // twice.
        connect(&m_fake, &HttpFake::requestReceived, &duringTest, [this, &client] {
            if (m_fake.count(mailHost, upgradePath) == 1 && !client)
                client.emplace(clientMarker());
        });
    }
    m_fake.setAnswer(mailHost, upgradePath, ok(pattern(20000)));
    m_fake.setAnswer(updateHost, servlet, ok(versionReply()));
    if (packagePresent)
        QVERIFY(writePresentPackage());
    const MessageBoxAnswerer user(QStringLiteral("OK"));
    m_loginWindow.hide(); // as signing in leaves it
    startCheck();
    if (!packagePresent) {
        QTRY_VERIFY(m_check->isVisible());
        updateButton()->click();
    }
    QTRY_COMPARE(m_outcome.deferred, 1);
    QVERIFY(!client || client->isHeld());
    QCOMPARE(user.asked(), 1);
    QVERIFY(user.ownerFindable());
    QCOMPARE(user.title(), QStringLiteral("Upgrade"));
    QCOMPARE(user.text(), text);
    QVERIFY(m_outcome.hiddenWhenDeferred);
    QCOMPARE(m_outcome.downloaded, 0);
    QCOMPARE(m_outcome.finished, 0);
    // A client that starts during the download does not undo the request already sent, but the
    // package is not handed over; in the other rows it is not even requested.
    const bool fetched = cause == QLatin1String("client during download");
    QCOMPARE(m_fake.count(mailHost, upgradePath), fetched ? 1 : 0);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 0);
}

void TestCheckUpdate::managedInstallation_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("told"); // else the login goes on

    QTest::newRow("mandatory, prompt's button") << outdatedClient << false << true << true;
    QTest::newRow("mandatory, package present") << outdatedClient << true << true << true;
    QTest::newRow("recommended, package present")
        << recommendedClient << true << true << false;
    QTest::newRow("writable, mandatory, prompt's button")
        << outdatedClient << false << false << true;
    QTest::newRow("writable, mandatory, package present")
        << outdatedClient << true << false << true;
    QTest::newRow("writable, recommended, package present")
        << recommendedClient << true << false << false;
}

// IT deploys upgrades, to a folder the user may write or not: nothing is fetched or installed,
// and the user is told so only where the upgrade stands between them and the login.
void TestCheckUpdate::managedInstallation()
{
    QFETCH(QString, client);
    QFETCH(bool, packagePresent);
    QFETCH(bool, readOnly);
    QFETCH(bool, told);

    writeKeyLine("managedUpdates=true\n");
    LauncherState::clientVersion = client;
    if (packagePresent)
        QVERIFY(writePresentPackage());
    std::optional<ReadOnlyFolder> readOnlyFolder;
    // ReadOnlyFolder lives in the optional until the test returns, so the folder stays read-only
    // for the whole check. The row is skipped, with the reason given, where the folder cannot be
    // made so.
    if (readOnly && !readOnlyFolder.emplace(QDir::currentPath()).failure().isEmpty())
        QSKIP(qPrintable(readOnlyFolder->failure()));
    m_loginWindow.hide(); // as signing in leaves it
    m_fake.setAnswer(updateHost, servlet, ok(versionReply()));
    // Both files are on offer, so a download that should not happen would succeed and show in the
    // request count.
    m_fake.setAnswer(mailHost, upgradePath, ok(pattern(1024)));
    m_fake.setAnswer(updateHost, installerPath, ok(pattern(1024)));
    const MessageBoxAnswerer user(QStringLiteral("OK"));
    startCheck();
    if (!packagePresent) {
        QTRY_VERIFY(m_check->isVisible());
        updateButton()->click();
    }
    // The sum has to be 1: either the user is told and the upgrade put off, or the login goes on,
    // but not both.
    QTRY_COMPARE(m_outcome.deferred + m_outcome.finished, 1);
    QCOMPARE(user.asked(), told ? 1 : 0);
    QCOMPARE(m_outcome.deferred, told ? 1 : 0);
    QCOMPARE(m_outcome.downloaded, 0);
    QCOMPARE(m_fake.requests().size(), 1); // the version request alone
    if (!told) {
        QCOMPARE(m_outcome.finishValue, false);
        return;
    }
    QCOMPARE(user.title(), QStringLiteral("Upgrade"));
    QCOMPARE(user.text(), managedText);
    QVERIFY(user.ownerFindable());
    QVERIFY(m_outcome.hiddenWhenDeferred);
    QVERIFY(QFileInfo::exists(temporaryPath(packageName)) == packagePresent);
}

void TestCheckUpdate::readOnlyInstallationOffersTheInstaller_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<bool>("clientRunning");
    QTest::addColumn<QString>("start"); // "opens", "fails" or "altered"

    QTest::newRow("mandatory, prompt's button") << outdatedClient << false << false << "opens";
    QTest::newRow("recommended, package present")
        << recommendedClient << true << false << "opens";
    // The installer deals with a running client itself.
    QTest::newRow("client running") << outdatedClient << false << true << "opens";
    QTest::newRow("mandatory, start fails") << outdatedClient << false << false << "fails";
    QTest::newRow("recommended, start fails") << recommendedClient << true << false << "fails";
    QTest::newRow("mandatory, installer altered after its download")
        << outdatedClient << false << false << "altered";
}

// A folder the user cannot write, without managed updates: no package is fetched that could not
// be installed, and no browser; the full installer is fetched at once, and the status window
// offers to start it with administrator rights. The user's click starts it, off the window's
// thread; one that does not start is never a silent end: the user sees why and the installer's
// address, then a recommended upgrade lets the login go on and a mandatory one leads to the
// failure dialog.
void TestCheckUpdate::readOnlyInstallationOffersTheInstaller()
{
    QFETCH(QString, client);
    QFETCH(bool, packagePresent);
    QFETCH(bool, clientRunning);
    QFETCH(QString, start);

    const FakeOpener opener;
    QVERIFY(opener.isValid());
    const QTemporaryDir nowhere;
    if (start == QLatin1String("fails"))
        qputenv("PATH", QFile::encodeName(nowhere.path())); // the fake restores PATH at its end
    const QByteArray installer = pattern(5000);
    const SigningKey key;
    // With a key, only a reply whose release statement verifies offers anything.
    const bool signedUpdates = start == QLatin1String("altered");
    if (signedUpdates) {
        usePublicKey(key.publicText());
        m_fake.setAnswer(updateHost, installerPath + ".sig", ok(key.sign(installer)));
    }
    m_fake.setAnswer(updateHost, servlet,
                     ok(signedUpdates ? key.signedReply(versionReply(), packageName, pattern(1024))
                                      : versionReply()));
    m_fake.setAnswer(mailHost, upgradePath, ok(pattern(1024)));
    m_fake.setAnswer(updateHost, upgradePath, ok(pattern(1024)));
    m_fake.setAnswer(updateHost, installerPath, ok(installer));
    LauncherState::clientVersion = client;
    if (packagePresent)
        QVERIFY(writePresentPackage());
    std::optional<tova::platform::RunningMarker> marker;
    if (clientRunning)
        QVERIFY(marker.emplace(clientMarker()).isHeld());
    // Tried before and after the folder is closed to writing, so an answer that is the same in
    // both cases would be noticed. A folder that does not exist counts as not writable.
    QVERIFY(InstallFolderAccess::isWritable(QDir::currentPath()));
    const ReadOnlyFolder readOnly(QDir::currentPath());
    if (!readOnly.failure().isEmpty())
        QSKIP(qPrintable(readOnly.failure()));
    QVERIFY(!InstallFolderAccess::isWritable(QDir::currentPath()));
    QVERIFY(!InstallFolderAccess::isWritable(QDir::currentPath() + QStringLiteral("/missing")));

    int started = 0;
    startCheck();
    connect(m_check, &CheckUpdate::installerStarted, this, [&started] { ++started; });
    if (!packagePresent) {
        QTRY_VERIFY(m_check->isVisible());
        updateButton()->click();
    }
    QTRY_COMPARE(m_check->windowTitle(), QStringLiteral("Install as administrator"));
    QVERIFY(m_check->isVisible());
    QCOMPARE(updateButton()->text(), QStringLiteral("Install as administrator"));
    QVERIFY(updateButton()->isVisible() && updateButton()->isEnabled());
    // Its caption, wider than the form's button, shows whole.
    QVERIFY(updateButton()->width() >= updateButton()->sizeHint().width());
    QVERIFY(m_check->rect().contains(updateButton()->geometry()));
    QCOMPARE(fileContent(temporaryPath(installerName)), installer);
    QCOMPARE(m_fake.count(mailHost, upgradePath), 0);
    QCOMPARE(m_fake.count(updateHost, upgradePath), 0);
    QCOMPARE(m_outcome.downloaded, 0); // nothing handed over, nothing started unasked
    QCOMPARE(opener.calls(), QStringList());
    // Changes the first two bytes after the download has been verified and keeps the length, since
    // ReadWrite does not truncate. To notice it, the signature has to be checked again when the
    // installer is started.
    if (start == QLatin1String("altered")) {
        QFile file(temporaryPath(installerName));
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("MZ");
    }

    struct ShownBox
    {
        QString text;
        QString address;
        bool ownerVisible = false;
    };
    std::optional<ShownBox> shown;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&user, &shown] {
        auto *box = qobject_cast<InstallerAddressBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        user.stop();
        shown = ShownBox{box->findChild<QLabel *>()->text(),
                         box->findChild<QLineEdit *>(QStringLiteral("address"))->text(),
                         box->parentWidget() && box->parentWidget()->isVisible()};
        box->findChild<QPushButton *>(QStringLiteral("close"))->click();
    });
    user.start(20);
    updateButton()->click();
    // The prompt is answered elsewhere: the window waits, and cannot be closed meanwhile.
    QCOMPARE(shownText(), QStringLiteral("Waiting for administrator rights..."));
    QVERIFY(!updateButton()->isEnabled());
    m_check->close();
    QVERIFY(m_check->isVisible());

    if (start == QLatin1String("opens")) {
        QTRY_COMPARE(started, 1);
        QTRY_COMPARE(opener.calls(), QStringList{temporaryPath(installerName)});
        QVERIFY(!shown);
        QCOMPARE(m_outcome.finished, 0);
        return;
    }
    QTRY_VERIFY2(shown, "the start ended without telling the user");
    QCOMPARE(started, 0);
    QVERIFY(shown->ownerVisible);
    QCOMPARE(shown->address, installerUrl);
    QVERIFY2(shown->text.startsWith(start == QLatin1String("fails")
                                        ? QStringLiteral("The installer could not be started.")
                                        : QStringLiteral("The downloaded installer is not signed "
                                                         "by the publisher of Tova")),
             qPrintable(shown->text));
    // An installer that failed its check is gone; one that would not start stays.
    QCOMPARE(QFileInfo::exists(temporaryPath(installerName)), start == QLatin1String("fails"));
    QCOMPARE(opener.calls(), QStringList());
    // 3.1.0 may log in without the upgrade, so the sign-in goes on; 2.20.000 may not and gets the
    // failure dialog instead.
    if (client == recommendedClient) {
        QTRY_COMPARE(m_outcome.finished, 1);
        QCOMPARE(m_outcome.finishValue, false);
        QVERIFY(!visibleFailureDialog());
    } else {
        QTRY_VERIFY(visibleFailureDialog());
        QCOMPARE(visibleFailureDialog()->windowTitle(), QStringLiteral("Download failed"));
        QCOMPARE(m_outcome.finished, 0);
    }
}

void TestCheckUpdate::installingCannotBeClosed_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("mayLogIn");

    QTest::newRow("close box, mandatory upgrade") << false << false;
    QTest::newRow("escape key, mandatory upgrade") << true << false;
    QTest::newRow("close box, recommended upgrade") << false << true;
    QTest::newRow("escape key, recommended upgrade") << true << true;
}

// While the package is installed the dialog shows how far it got and stays: no question, no
// login. Once the installation ended, closing works as before.
void TestCheckUpdate::installingCannotBeClosed()
{
    QFETCH(bool, escape);
    QFETCH(bool, mayLogIn);

    reachPrompt();
    // The prompt was reached with the flag at false; setting it here lets the same mandatory
    // prompt serve for the recommended rows as well.
    LauncherState::canLoginWithoutUpgrade = mayLogIn;
    // Sets up the windows as they stand when an installation begins, the check hidden and the
    // login window visible, so showInstallProgress() has to swap them.
    m_check->hide();
    m_loginWindow.show();
    m_check->showInstallProgress(3, 10);
    QVERIFY(m_check->isVisible());
    QVERIFY(m_loginWindow.isHidden());
    QCOMPARE(m_check->windowTitle(), QStringLiteral("In the upgrade..."));
    QCOMPARE(shownText(),
             QStringLiteral("Installing the upgrade, please do not close the window"));
    QVERIFY(!updateButton()->isVisible());
    QVERIFY(progressBar()->isVisible());
    QCOMPARE(progressBar()->maximum(), 10);
    QCOMPARE(progressBar()->value(), 3);
    m_check->showInstallProgress(7, 10);
    QCOMPARE(progressBar()->value(), 7);

    int exitStatus = -1;
    // Catches the launcher's exit, which would end the test program. The lambda refers to a local,
    // so it has to be taken out before the test returns; -1 stands for no exit.
    tova::platform::setExitInterceptor([&exitStatus](int status) { exitStatus = status; });
    const auto tryToClose = [this, escape] {
        if (escape)
            QTest::keyClick(m_check, Qt::Key_Escape);
        else
            m_check->close();
    };
    {
        // In a block of its own, so this answerer is gone before the second one is created and
        // each counts its own questions.
        const MessageBoxAnswerer user(QStringLiteral("&No"));
        tryToClose();
        QCOMPARE(user.asked(), 0);
    }
    QVERIFY(m_check && m_check->isVisible());
    QCOMPARE(m_outcome.finished, 0);

    m_check->installFinished();
    const MessageBoxAnswerer user(QStringLiteral("&No"));
    tryToClose();
    tova::platform::setExitInterceptor(nullptr);
    // With the login barred, closing asks once, and the answer No leaves everything as it is; with
    // the login open, closing ends the check without a question.
    QCOMPARE(user.asked(), mayLogIn ? 0 : 1);
    QCOMPARE(m_outcome.finished, mayLogIn ? 1 : 0);
    QCOMPARE(exitStatus, -1);
}

// A long installation shows no progress of any download: the watchdog must not call it a stall.
void TestCheckUpdate::installingStopsTheWatchdog()
{
    CheckUpdate::setTiming(shortWaits);
    m_fake.setAnswer(mailHost, upgradePath, silence());
    reachPrompt();
    updateButton()->click();
    // The request must not reach the fake only once the next test has begun.
    QTRY_COMPARE(m_fake.count(mailHost, upgradePath), 1);
    // Looks at direct children alone, so timers deeper inside the widgets or the network code are
    // not taken for the watchdog.
    const auto watchdogRuns = [this] {
        const QList<QTimer *> timers =
            m_check->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(timers.cbegin(), timers.cend(),
                           [](const QTimer *timer) { return timer->isActive(); });
    };
    QVERIFY(watchdogRuns());
    m_check->showInstallProgress(0, 4);
    QVERIFY(!watchdogRuns());
}

void TestCheckUpdate::domainWithoutHostAsksServerOnly()
{
    CheckUpdate::setTiming(shortWaits);
    m_fake.setAnswer(updateHost, servlet, ok(versionReply()));
    m_fake.setAnswer(updateHost, upgradePath, silence());
    // A domain with a slash gives no valid host name, so no mail host can be derived from it and
    // the update server is left as the source.
    startCheck(QStringLiteral("acme.example/x"));
    QTRY_VERIFY(m_check->isVisible());
    updateButton()->click();
    QTRY_VERIFY(visibleFailureDialog());
    QCOMPARE(m_fake.count(updateHost, upgradePath), 1);
    for (const HttpFake::Request &request : m_fake.requests())
        QCOMPARE(request.url.host(), updateHost);
    QCOMPARE(UpdateState::fallbackCount, 0);
}

void TestCheckUpdate::failureDialogRelaysItsClose()
{
    // Installing a package failed: the login window calls back showUpdateFailed().
    reachPrompt();
    m_check->showUpdateFailed();
    UpdateFailed *failed = visibleFailureDialog();
    QVERIFY(failed);
    QCOMPARE(failed->windowTitle(), QStringLiteral("Upgrade fails"));
    QVERIFY(m_check->isHidden());
    // The prompt had set the flag to false; with true, closing the dialog lets the login go on,
    // which has to be reported as checkFinish(false).
    LauncherState::canLoginWithoutUpgrade = true;
    failed->close();
    QCOMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
}

void TestCheckUpdate::closingThePromptAsks_data()
{
    QTest::addColumn<bool>("escape");
    QTest::addColumn<QString>("answer");

    QTest::newRow("close box, no") << false << "&No";
    QTest::newRow("close box, yes") << false << "&Yes";
    QTest::newRow("escape key, no") << true << "&No";
}

void TestCheckUpdate::closingThePromptAsks()
{
    QFETCH(bool, escape);
    QFETCH(QString, answer);

    reachPrompt();
    int exitStatus = -1;
    tova::platform::setExitInterceptor([&exitStatus](int status) { exitStatus = status; });
    // Has to be in place before the close: the question is modal, and close() does not return
    // until it has been answered.
    const MessageBoxAnswerer user(answer);
    if (escape)
        QTest::keyClick(m_check, Qt::Key_Escape);
    else
        m_check->close();
    // Taken out before the comparisons, because a failing one returns at once and would leave the
    // interceptor bound to a local that is gone.
    tova::platform::setExitInterceptor(nullptr);

    QCOMPARE(user.asked(), 1);
    QCOMPARE(user.title(), QStringLiteral("Warning"));
    QCOMPARE(user.text(), QStringLiteral("The current version is too low, you want to upgrade "
                                         "to log in, after upgrade to establish exit ?"));
    QCOMPARE(user.defaultButton(), QStringLiteral("&Yes"));
    QVERIFY(user.survivedEscape());
    QCOMPARE(m_outcome.finished, 0);
    const bool quit = answer == QLatin1String("&Yes");
    // Yes quits with status 0, which the interceptor records while the program runs on; No leaves
    // -1 and the prompt open.
    QCOMPARE(exitStatus, quit ? 0 : -1);
    if (!quit)
        QVERIFY(m_check->isVisible());
}

void TestCheckUpdate::closingWhileLoginMayGoOn()
{
    // Without an answer the check is still waiting when the window is closed. The flag is true
    // from init(), so closing ends the check at once and asks nothing.
    m_fake.setAnswer(updateHost, servlet, silence());
    startCheck(QStringLiteral("acme.example"), false);
    QVERIFY(m_check->isVisible());
    const MessageBoxAnswerer user(QStringLiteral("&No"));
    m_check->close();
    QCOMPARE(user.asked(), 0);
    QCOMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
    QVERIFY(m_check->isHidden());
}

void TestCheckUpdate::linkLabelGivesUp()
{
    reachPrompt();
    // The mandatory prompt has no link, so the status is set directly with a text for one, which
    // makes the label visible.
    m_check->setStatus("Prompt", "text", "upgrade", "give up", false);
    auto *link = m_check->findChild<QLabel *>(QStringLiteral("linkLabel"));
    QVERIFY(link->isVisible());
    QCOMPARE(link->text(), QStringLiteral("give up"));
    QCOMPARE(link->styleSheet(), QStringLiteral("color:blue"));
    QTest::mouseClick(m_check, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(m_outcome.finished, 0);
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(m_outcome.finished, 1);
    QCOMPARE(m_outcome.finishValue, false);
}

void TestCheckUpdate::secondCheckSendsNothing()
{
    // The 300 ms keep the first check waiting for its reply while the two further ones are made
    // and deleted.
    m_fake.setAnswer(updateHost, servlet, ok(versionReply(), 300));
    startCheck();
    QPointer<CheckUpdate> first = m_check;
    QTRY_COMPARE(m_fake.requests().size(), 1);

    // Twice, because a claim released by deleting the first refused check would let the second one
    // in.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The refused one holds no network and must not release the first one's claim.
        auto *second = new CheckUpdate(QStringLiteral("acme.example"), false, &m_loginWindow);
        QVERIFY(second->isHidden());
        QVERIFY(second->findChildren<QNetworkAccessManager *>().isEmpty());
        delete second;
        QCOMPARE(UpdateState::checkInstanceActive, true);
    }
    QTRY_VERIFY(first->isVisible());
    QCOMPARE(m_fake.requests().size(), 1);
}

// Creates the QApplication before the test object, which the QWidget member needs, then runs the
// slots.
QTEST_MAIN(TestCheckUpdate)
#include "tst_checkupdate.moc"
