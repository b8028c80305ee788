/*
 * Drives the login window as a user would, with key strokes and clicks, and follows a sign-in from
 * the form through the update check to the started client or installer. A sandbox supplies home,
 * temp and installation folders, and a local HTTP fake plays the version service and download
 * hosts. The launcher's exits are intercepted and collected in m_exits, so a test can check the
 * status and keep running. Deployment, timing and stored accounts must be set before the window is
 * built, because its constructor preloads the form and may sign in by itself. cleanup() takes
 * everything down again in a fixed order.
 */
#include "fakeopener.h"
#include "filecontent.h"
#include "httpfake.h"
#include "messageboxanswerer.h"
#include "messagelog.h"
#include "sandbox.h"
#include "screenshots.h"
#include "windowfixture.h"

#include "login/accountconfig.h"
#include "launcherstate.h"
#include "platform.h"
#include "settingsstore.h"
#include "startup.h"
#include "login/tovalogin.h"
#include "update/checkupdate.h"
#include "update/updatestate.h"
#include "welcome/updatefailed.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString versionServlet = QStringLiteral("/VersionServlet");
const QString updateHost = QStringLiteral("update.tova.example");
const QString mailHost = QStringLiteral("mail.tova.example");
const QString upgradePackage = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
const QString upgradePath = QStringLiteral("/tovadownload/") + upgradePackage;
const QString installerPath = QStringLiteral("/tovadownload/OrraTovaSetUp3.2.10.exe");
// Handed to CheckUpdate as its watchdog interval by serveUpgrade(). Tests that must notice a
// repeated action wait for four intervals, 600 ms.
constexpr int watchdogMs = 150;

// minVersion 2.21.038, recommendVersion 3.2.10, maxVersion 3.5.0; a ZIP upgrade package.
HttpFake::Answer versionReply(int delayMs = 0)
{
    HttpFake::Answer answer;
    // The downloads in these tests are expected under /tovadownload/ on the mail or update host,
    // not at the two files.example addresses given here.
    answer.body = R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)"
                  R"("recommendVersion":"3.2.10","fileUrl":"http://files.example/setup.exe",)"
                  R"("upgradeFileUrl":"http://files.example/upgrade.zip","fileSize":1})";
    answer.delayMs = delayMs;
    return answer;
}

// Notes whether a file exists at the moment the first window of a kind is shown.
class ShowWatcher final : public QObject
{
public:
    // The class name is kept as a bare pointer, so it has to outlive the watcher; a string literal
    // does. Build the watcher before the window it should catch, since earlier shows are missed.
    ShowWatcher(const char *className, const QString &path)
        : m_className(className)
        , m_path(path)
    {
        qApp->installEventFilter(this);
    }

    bool seen() const { return m_seen; }
    bool fileExisted() const { return m_fileExisted; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The file is looked up inside the delivery of the Show event, which fixes the order of
        // deleting a file and showing a dialog; a check after the event loop has run could not
        // tell the two orders apart. Later windows of the kind do not change the result.
        if (!m_seen && event->type() == QEvent::Show && watched->inherits(m_className)) {
            m_seen = true;
            m_fileExisted = QFile::exists(m_path);
        }
        return false;
    }

private:
    const char *m_className;
    QString m_path;
    bool m_seen = false;
    bool m_fileExisted = false;
};

// The visible dialogs of a kind, parented or not.
template<typename Dialog>
QList<Dialog *> visible()
{
    QList<Dialog *> dialogs;
    // topLevelWidgets() lists hidden windows as well, hence the visibility test.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<Dialog *>(window); dialog && dialog->isVisible())
            dialogs << dialog;
    }
    return dialogs;
}

} // namespace

class TestTovaLogin final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enablingRule_data();
    void enablingRule();
    void checkBoxCouplings();
    void clearingPasswordUnchecksBoth();
    void signInNormalisesName_data();
    void signInNormalisesName();
    void signInKeys_data();
    void signInKeys();
    void escapeAndCloseEndTheLauncher_data();
    void escapeAndCloseEndTheLauncher();

    void preloading_data();
    void preloading();

    void clientReceivesTheForm();
    void checkFinishTrueIsIgnored();
    void clientThatCannotStartIsReported_data();
    void clientThatCannotStartIsReported();
    void clientThatCannotRunIsNotOpened();
    void packageDispatch_data();
    void packageDispatch();
    void elevatedInstallerEndsTheLauncher();
    void handedOverPackageIsInstalledOnce();
    void secondSignInKeepsTheRunningCheck();
    void failedPackageIsFetchedAfreshNextTime();

    void dragBand_data();
    void dragBand();
    void checkBoxCaptionsReadInFull_data();
    void checkBoxCaptionsReadInFull();
    void drawsFrameAndControls();

private:
    // Does more than construct: it also shows and activates the window, so tests of the bare
    // constructor build TovaLogin themselves.
    TovaLogin *createWindow();
    QLineEdit *edit(const char *name) const { return m_window->findChild<QLineEdit *>(name); }
    QCheckBox *box(const char *name) const { return m_window->findChild<QCheckBox *>(name); }
    QWidget *signInButton() const { return m_window->findChild<QWidget *>("pb_signin"); }
    // Null until a sign-in has started a check, so the tests use it as the sign that one did or
    // did not begin.
    CheckUpdate *checkUpdate() const { return m_window->findChild<CheckUpdate *>(); }
    void type(const QString &name, const QString &password);
    bool runStandIn(const QStringList &arguments) const;
    bool makePackage(const QString &kind, const QString &fileName) const;
    bool failureDialogShown() const;
    QStringList domainsAsked() const;
    // The update server and mail host of the sandbox's deployment, reached through the proxy.
    void serveUpgrade(const QString &clientVersion, int replyDelayMs = 0);
    void writeAutomaticLogin();
    QByteArray zipOfRelease(bool clientRuns) const;

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<HttpFake> m_service;
    std::unique_ptr<TovaLogin> m_window;
    // Statuses in the order of the exit calls. Comparing with a list of one value also proves that
    // the launcher ended only once.
    QList<int> m_exits;
};

void TestTovaLogin::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    // The version service takes the request and stays silent, so a sign-in stays in its check
    // for as long as a test looks at it.
    CheckUpdate::setTiming({60000, 5000});
    m_service = std::make_unique<HttpFake>(60000);
    QVERIFY(m_service->isListening());
    HttpFake::Answer silent;
    silent.silent = true;
    m_service->setAnswer("127.0.0.1", versionServlet, silent);
    const QString serviceUrl = m_service->url(QString()).toString();
    // Supplies the two domains for the name rules: a name ending in the alias domain is rewritten
    // to the primary one. The server address is the local fake's.
    m_sandbox->writeDeployment({{"launcher",
                                 {{"updateServerUrl", serviceUrl},
                                  {"aliasDomain", "tova-mail.example"},
                                  {"primaryMailDomain", "tova.example"}}}});
    m_exits.clear();
    // Without the interceptor an exit would end the test program. With it, control comes back to
    // the window's code, and the test goes on to inspect what happened.
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
    // A process-wide flag that preloading() turns off for its Cancel row, so it is restored for
    // the next test.
    LauncherState::autoSignInAllowed = true;
}

void TestTovaLogin::cleanup()
{
    // Set by serveUpgrade() only; left in place it would send the requests of later tests to a
    // proxy that no longer exists.
    qunsetenv("http_proxy");
    // The window goes first, with its running check, while the service and the sandbox folders
    // still exist. The interceptor stays until the remaining windows are closed, because closing a
    // login window ends the launcher.
    m_window.reset();
    WindowFixture::closeTopLevelWindows();
    tova::platform::setExitInterceptor(nullptr);
    m_service.reset();
    m_sandbox.reset();
}

TovaLogin *TestTovaLogin::createWindow()
{
    m_window = std::make_unique<TovaLogin>(nullptr);
    m_window->show();
    m_window->activateWindow();
    return m_window.get();
}

void TestTovaLogin::type(const QString &name, const QString &password)
{
    // Sends key events rather than setting the text, so the fields react as they do to a user. The
    // characters are added to whatever the field already holds.
    QTest::keyClicks(edit("le_username"), name);
    QTest::keyClicks(edit("le_password"), password);
}

bool TestTovaLogin::runStandIn(const QStringList &arguments) const
{
    QProcess standIn;
    standIn.setProcessEnvironment(m_sandbox->environment());
    standIn.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe", arguments);
    // A timeout, a crash and a non-zero exit code all count as failure.
    return standIn.waitForFinished(10000) && standIn.exitStatus() == QProcess::NormalExit
           && standIn.exitCode() == 0;
}

QStringList TestTovaLogin::domainsAsked() const
{
    QStringList domains;
    // One entry per version request, in order of arrival, so the list shows how often the service
    // was asked as well as for which domain. Decoding matters for domains that themselves contain
    // an @.
    for (const HttpFake::Request &request : m_service->requests()) {
        if (request.url.path() == versionServlet)
            domains << QUrlQuery(request.url).queryItemValue("domain", QUrl::FullyDecoded);
    }
    return domains;
}

void TestTovaLogin::enablingRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("nothing") << "" << "" << false;
    // The user name is judged without its surrounding blanks, the password as typed: three blanks
    // are no name, but one blank is a password.
    QTest::newRow("blank user name") << "   " << "pw" << false;
    QTest::newRow("password alone") << "" << "pw" << false;
    QTest::newRow("user name alone") << "a@tova.example" << "" << false;
    QTest::newRow("both") << "a@tova.example" << "pw" << true;
    QTest::newRow("blank password is a password") << "a@tova.example" << " " << true;
}

void TestTovaLogin::enablingRule()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, enabled);
    createWindow();
    type(name, password);
    QCOMPARE(signInButton()->isEnabled(), enabled);
    QCOMPARE(box("ck_remember_pass")->isEnabled(), enabled);
    QCOMPARE(box("ck_auto")->isEnabled(), enabled);
}

void TestTovaLogin::checkBoxCouplings()
{
    createWindow();
    type("a@tova.example", "pw");
    QCheckBox *remember = box("ck_remember_pass");
    QCheckBox *automatic = box("ck_auto");

    // Traces the coupling in three clicks: turning automatic login on turns remembering on,
    // turning remembering off turns both off, and turning remembering on again leaves automatic
    // login alone.
    QTest::mouseClick(automatic, Qt::LeftButton);
    QVERIFY(automatic->isChecked());
    QVERIFY2(remember->isChecked(), "automatic login implies a remembered password");

    QTest::mouseClick(remember, Qt::LeftButton);
    QVERIFY(!remember->isChecked());
    QVERIFY2(!automatic->isChecked(), "forgetting the password ends automatic login");

    QTest::mouseClick(remember, Qt::LeftButton);
    QVERIFY(remember->isChecked());
    QVERIFY(!automatic->isChecked());
}

void TestTovaLogin::clearingPasswordUnchecksBoth()
{
    createWindow();
    type("a@tova.example", "pw");
    QTest::mouseClick(box("ck_auto"), Qt::LeftButton);
    QVERIFY(box("ck_remember_pass")->isChecked() && box("ck_auto")->isChecked());

    // Two strokes remove "pw" one letter at a time. Once the field is empty, the boxes must be
    // both unchecked and disabled, or a hidden choice would come back with the next password.
    QTest::keyClick(edit("le_password"), Qt::Key_Backspace);
    QTest::keyClick(edit("le_password"), Qt::Key_Backspace);
    QVERIFY(edit("le_password")->text().isEmpty());
    for (const char *name : {"ck_remember_pass", "ck_auto"}) {
        QVERIFY2(!box(name)->isChecked(), name);
        QVERIFY2(!box(name)->isEnabled(), name);
    }
    QVERIFY(!signInButton()->isEnabled());
}

void TestTovaLogin::signInNormalisesName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("signedIn");
    QTest::addColumn<QString>("domain");
    QTest::newRow("case and blanks") << "  Alice@Tova.Example \t" << "alice@tova.example"
                                     << "tova.example";
    QTest::newRow("alias domain") << "bob@tova-mail.example" << "bob@tova.example"
                                  << "tova.example";
    QTest::newRow("alias domain in capitals") << "Bob@TOVA-Mail.EXAMPLE" << "bob@tova.example"
                                              << "tova.example";
    // The alias is matched as a plain ending, with no @ required: "crew" + "tova-mail.example"
    // becomes "crew" + "tova.example". The row after it shows that the alias followed by ".org" is
    // left alone.
    QTest::newRow("alias ending without @") << "crewtova-mail.example" << "crewtova.example"
                                            << "crewtova.example";
    QTest::newRow("alias not at the end") << "dan@tova-mail.example.org"
                                          << "dan@tova-mail.example.org"
                                          << "tova-mail.example.org";
    QTest::newRow("no @: the whole name is the domain") << "Carol" << "carol" << "carol";
    QTest::newRow("first @ splits") << "a@b@tova.example" << "a@b@tova.example"
                                    << "b@tova.example";
}

void TestTovaLogin::signInNormalisesName()
{
    QFETCH(QString, typed);
    QFETCH(QString, signedIn);
    QFETCH(QString, domain);
    createWindow();
    type(typed, "pw");
    QTest::mouseClick(signInButton(), Qt::LeftButton);

    // The normalised name is written back to the field and to the settings as part of the click,
    // before any answer from the service. The version request travels over the network and is
    // therefore waited for.
    QCOMPARE(edit("le_username")->text(), signedIn);
    QCOMPARE(SettingsStore::readUserName(), signedIn);
    QVERIFY(m_window->isHidden());
    QVERIFY(checkUpdate());
    QTRY_COMPARE(domainsAsked(), QStringList{domain});
}

void TestTovaLogin::signInKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("signsIn");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << "pw" << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "pw"
                                  << true;
    QTest::newRow("Return, button disabled") << int(Qt::Key_Return) << int(Qt::NoModifier) << ""
                                             << false;
    QTest::newRow("keypad Enter, button disabled") << int(Qt::Key_Enter)
                                                   << int(Qt::KeypadModifier) << "" << false;
}

void TestTovaLogin::signInKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, password);
    QFETCH(bool, signsIn);
    createWindow();
    // Shortcuts and keyboard focus depend on the active window, and activation is asynchronous on
    // many desktops.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    type("Eve@tova.example", password);
    QTest::keyClick(edit("le_password"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // A key pressed while the button is disabled must change nothing: the window stays, no check
    // starts, no name is stored, and the field keeps its capital E.
    QCOMPARE(m_window->isHidden(), signsIn);
    QCOMPARE(checkUpdate() != nullptr, signsIn);
    QCOMPARE(SettingsStore::readUserName(), signsIn ? "eve@tova.example" : "");
    QCOMPARE(edit("le_username")->text(), signsIn ? "eve@tova.example" : "Eve@tova.example");
}

void TestTovaLogin::escapeAndCloseEndTheLauncher_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("Escape") << true;
    QTest::newRow("close command") << false;
}

void TestTovaLogin::escapeAndCloseEndTheLauncher()
{
    QFETCH(bool, escape);
    createWindow();
    if (escape)
        QTest::keyClick(edit("le_username"), Qt::Key_Escape);
    else
        m_window->close();
    // Both ways out give status 0, and exactly one exit each.
    QCOMPARE(m_exits, QList<int>{0});
}

void TestTovaLogin::preloading_data()
{
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("clientRunning");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("signsIn");
    QTest::newRow("remembered password") << false << false << false << true << true << false
                                         << false;
    QTest::newRow("automatic login") << true << false << false << true << true << true << true;
    QTest::newRow("automatic login, started with Cancel") << true << true << false << true
                                                          << true << true << false;
    // A client that is already running suppresses preloading altogether, although the stored name,
    // account file and avatar are all there.
    QTest::newRow("client running") << true << false << true << false << false << false
                                    << false;
}

void TestTovaLogin::preloading()
{
    QFETCH(bool, autoLogin);
    QFETCH(bool, cancel);
    QFETCH(bool, clientRunning);
    QFETCH(bool, filled);
    QFETCH(bool, remember);
    QFETCH(bool, automatic);
    QFETCH(bool, signsIn);
    const QString jid = "Frank.Li@tova-mail.example"; // preloaded as it stands
    QVERIFY(runStandIn({"--write-account", jid, "s3cret pass", autoLogin ? "true" : "false"}));
    SettingsStore::writeUserName(jid);
    // 40 x 30 differs from the 96 x 96 picture shown without an avatar, so the size alone tells
    // which of the two was used.
    QImage avatar(40, 30, QImage::Format_ARGB32);
    avatar.fill(Qt::red);
    QVERIFY(QDir().mkpath(QFileInfo(AccountConfig::avatarPath(jid)).path()));
    QVERIFY(avatar.save(AccountConfig::avatarPath(jid), "PNG"));
    LauncherState::autoSignInAllowed = !cancel;

    QProcess client;
    if (clientRunning) {
        client.setProcessEnvironment(m_sandbox->environment());
        client.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe",
                     {"--hold-marker", "20000"});
        // The client has to hold its marker before the window is built, because the constructor is
        // what looks for it. Afterwards the client is no longer needed and can be killed.
        QTRY_VERIFY(tova::platform::isMarkerHeld("Tova.exe"));
    }
    // Neither shown nor touched: filling the form and starting the automatic sign-in both happen
    // during construction.
    m_window = std::make_unique<TovaLogin>(nullptr);
    if (clientRunning) {
        client.kill();
        client.waitForFinished();
    }

    QCOMPARE(edit("le_username")->text(), filled ? jid : QString());
    QCOMPARE(edit("le_password")->text(), filled ? "s3cret pass" : QString());
    QCOMPARE(box("ck_remember_pass")->isChecked(), remember);
    QCOMPARE(box("ck_auto")->isChecked(), automatic);
    const QPixmap shown = m_window->findChild<QLabel *>("lb_picture")->pixmap();
    QCOMPARE(shown.size(), filled ? QSize(40, 30) : QSize(96, 96));
    QCOMPARE(checkUpdate() != nullptr, signsIn);
    if (signsIn) // the stored name is used unchanged, the alias domain included
        QTRY_COMPARE(domainsAsked(), QStringList{"tova-mail.example"});
    // Unlike a click on the button, preloading does not normalise. Capitals and the alias domain
    // stay in the settings, and an automatic sign-in asks for tova-mail.example.
    QCOMPARE(SettingsStore::readUserName(), jid);
}

void TestTovaLogin::clientReceivesTheForm()
{
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    createWindow();
    type("grace@tova.example", "p@ss");
    QTest::mouseClick(box("ck_remember_pass"), Qt::LeftButton);

    // Called directly in place of a finished update check. With false it hands the form over to
    // the client and ends the launcher; checkFinishTrueIsIgnored() covers the other value.
    m_window->Login(false);

    QCOMPARE(m_exits, QList<int>{0});
    QFile record(m_sandbox->installFolder() + "/Tova.exe.calls");
    QTRY_VERIFY(record.exists() && record.size() > 0);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonArray received = QJsonDocument::fromJson(record.readLine()).array();
    // Jid, password, remember, automatic login: only the remember box was clicked, hence T and
    // then F.
    QCOMPARE(received.toVariantList(),
             QVariant(QStringList{"grace@tova.example", "p@ss", "T", "F"}).toList());
}

void TestTovaLogin::checkFinishTrueIsIgnored()
{
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    createWindow();
    type("grace@tova.example", "pw");
    m_window->Login(true);
    QVERIFY(m_exits.isEmpty());
    QVERIFY(!QFile::exists(m_sandbox->installFolder() + "/Tova.exe.calls"));
}

void TestTovaLogin::clientThatCannotStartIsReported_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // %1 receives the full path of the client with native separators. The other rows expect the
    // same sentence from the translation tables built into the program's resources.
    QTest::newRow("English") << "" << "Error" << "Cannot start %1";
    QTest::newRow("zh_cn") << ":/TovaLogin/tovalogin_zh.qm" << "错误" << "无法启动 %1";
    QTest::newRow("zh_tw") << ":/TovaLogin/tovalogin_zh_tw.qm" << "錯誤" << "無法啟動 %1";
}

void TestTovaLogin::clientThatCannotStartIsReported()
{
    QFETCH(QString, table);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QTranslator translator;
    if (!table.isEmpty()) {
        QVERIFY(translator.load(table));
        // Installed before the window is built and removed after Login(), so that the form and the
        // error box are both created while the translation is active.
        QApplication::installTranslator(&translator);
    }
    createWindow(); // no Tova.exe in the installation folder
    type("grace@tova.example", "pw");
    // Has to exist before Login(), which does not return until the box has been answered.
    MessageBoxAnswerer answerer("OK");

    m_window->hide(); // as signing in leaves it
    m_window->Login(false);
    QApplication::removeTranslator(&translator);

    QCOMPARE(answerer.asked(), 1);
    QVERIFY(answerer.ownerFindable());
    QCOMPARE(answerer.title(), title);
    const QString client = QDir::toNativeSeparators(m_sandbox->installFolder() + "/Tova.exe");
    QCOMPARE(answerer.text(), text.arg(client));
    // Status 1 distinguishes a client that could not be started from a normal hand-over, which
    // ends with 0.
    QCOMPARE(m_exits, QList<int>{1});
}

// A client unpacked without its executable mode: no desktop opener may be asked to "open" it.
void TestTovaLogin::clientThatCannotRunIsNotOpened()
{
    const FakeOpener opener;
    QVERIFY(opener.isValid());
    QVERIFY(writeFileContent(m_sandbox->installFolder() + "/Tova.exe", "#!/bin/sh\nexit 0\n"));
    createWindow();
    type("grace@tova.example", "pw");
    MessageBoxAnswerer answerer("OK");

    m_window->Login(false);

    QCOMPARE(answerer.asked(), 1);
    QCOMPARE(m_exits, QList<int>{1});
    // The error box and status 1 show that the start failed; the empty list adds that no detour
    // through a desktop opener was tried.
    QCOMPARE(opener.calls(), QStringList());
}

// Puts a package into the sandbox's temp folder, where the launcher finds downloads. The kind
// "none" succeeds without creating a file, so that the installation has nothing to work on and
// fails.
bool TestTovaLogin::makePackage(const QString &kind, const QString &fileName) const
{
    const QString package = m_sandbox->temp() + "/" + fileName;
    if (kind == "none")
        return true;
    if (kind == "installer")
        return QFile::copy(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe", package);
    QTemporaryDir staging;
    QFile notes(staging.filePath("notes.txt"));
    // "new notes" is nine bytes; a shorter write would put a truncated file into the archive. The
    // file is closed before the archiver reads it.
    if (!notes.open(QIODevice::WriteOnly) || notes.write("new notes") != 9)
        return false;
    notes.close();
    const QStringList command = kind == "zip"
                                    ? QStringList{"zip", "-q", package, "notes.txt"}
                                    : QStringList{"7zz", "a", "-bd", package, "notes.txt"};
    QProcess archiver;
    // Running inside the staging folder stores the bare name notes.txt, so unpacking puts the file
    // directly into the installation folder, where packageDispatch() looks for it.
    archiver.setWorkingDirectory(staging.path());
    archiver.start(command.first(), command.mid(1));
    return archiver.waitForFinished(30000) && archiver.exitCode() == 0;
}

bool TestTovaLogin::failureDialogShown() const
{
    // Looks through all top-level windows instead of the login window's children, because the
    // failure dialog can outlive the login window.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<UpdateFailed *>(window) && window->isVisible())
            return true;
    }
    return false;
}

void TestTovaLogin::packageDispatch_data()
{
    QTest::addColumn<bool>("upgradeMode");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("clientStarted");
    QTest::addColumn<QList<int>>("exits");
    QTest::newRow("full installer is started") << false << "installer"
                                               << "OrraTovaSetUp2.21.039.exe" << false << false
                                               << QList<int>{0};
    QTest::newRow("ZIP upgrade") << true << "zip" << "OrraTovaUpgrade2.21.039.zip" << true
                                 << true << QList<int>{0};
    QTest::newRow("7z upgrade") << true << "7z" << "OrraTovaUpgrade2.21.039.7z" << true << true
                                << QList<int>{0};
    // The ending is compared case-sensitively: a valid archive named .ZIP is neither unpacked nor
    // followed by a client start, yet the launcher still ends with status 0.
    QTest::newRow("ending in capitals: nothing installed")
        << true << "zip" << "OrraTovaUpgrade2.21.039.ZIP" << false << false << QList<int>{0};
    // An empty list means that the launcher stays alive: the failure dialog is open and waits for
    // the user.
    QTest::newRow("failed installation: the failure dialog takes over")
        << true << "none" << "OrraTovaUpgrade2.21.039.zip" << false << false << QList<int>{};
}

void TestTovaLogin::packageDispatch()
{
    QFETCH(bool, upgradeMode);
    QFETCH(QString, kind);
    QFETCH(QString, fileName);
    QFETCH(bool, installed);
    QFETCH(bool, clientStarted);
    QFETCH(QList<int>, exits);
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    QVERIFY(m_sandbox->install7Zip());
    QVERIFY(makePackage(kind, fileName));
    createWindow();
    type("grace@tova.example", "pw");
    // Signing in creates the check object. The service stays silent, so the check cannot finish by
    // itself, and the test emits the signal it would send after a download.
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    QVERIFY(checkUpdate());

    emit checkUpdate()->updatesDownloaded(upgradeMode, fileName);

    // An upgrade is installed on a thread of its own; the window waits for its outcome.
    QTRY_VERIFY(!m_exits.isEmpty() || failureDialogShown());
    QCOMPARE(m_exits, exits);
    QCOMPARE(QFile::exists(m_sandbox->installFolder() + "/notes.txt"), installed);
    // Exit and failure dialog exclude each other: the dialog is expected exactly in the row
    // without an exit.
    QCOMPARE(failureDialogShown(), exits.isEmpty());
    const QString clientRecord = m_sandbox->installFolder() + "/Tova.exe.calls";
    if (clientStarted)
        QTRY_VERIFY(QFile::exists(clientRecord));
    if (kind == "installer") // the stand-in playing the installer records beside itself
        QTRY_VERIFY(QFile::exists(m_sandbox->temp() + "/Tova.exe.calls"));
    // Comes after the waits above, so that a client expected to start has had time to leave its
    // record. In the other rows the record must be absent.
    QCOMPARE(QFile::exists(clientRecord), clientStarted);
}

// The update dialog started the full installer with administrator rights: the launcher ends,
// and no client of the old installation starts beside the installer.
void TestTovaLogin::elevatedInstallerEndsTheLauncher()
{
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    createWindow();
    type("grace@tova.example", "pw");
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    QVERIFY(checkUpdate());

    // The signal alone ends the launcher with status 0. The installed client is there and could
    // have been started, which gives the check for its missing record a meaning.
    emit checkUpdate()->installerStarted();

    QCOMPARE(m_exits, QList<int>{0});
    QVERIFY(!QFile::exists(m_sandbox->installFolder() + "/Tova.exe.calls"));
}

void TestTovaLogin::dragBand_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top edge") << 0 << true;
    // The band covers the rows 0 to 59, so 59 and 60 test both sides of its lower edge.
    QTest::newRow("last row of the band") << 59 << true;
    QTest::newRow("first row below it") << 60 << false;
}

void TestTovaLogin::dragBand()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    createWindow();
    m_window->move(200, 150);
    const QPoint press(3, y); // beside the title bar: the window's own surface
    // The pointer moves by (40, 30), so a window at (200, 150) that is being dragged ends at (240,
    // 180); one pressed below the band must not move.
    const QPoint moved = press + QPoint(40, 30);
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, press);
    QTest::mouseMove(m_window.get(), moved);
    // The window has followed, so the same local point now lies where the pointer is.
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, drags ? press : moved);
    QCOMPARE(m_window->pos(), drags ? QPoint(240, 180) : QPoint(200, 150));
}

void TestTovaLogin::checkBoxCaptionsReadInFull_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("asDesigned"); // both boxes side by side in the form's row
    // The Chinese captions are short enough for the designed row. The English ones are not, so for
    // them only the general rules on size, margin and overlap are checked.
    QTest::newRow("English") << "" << false;
    QTest::newRow("zh_cn") << ":/TovaLogin/tovalogin_zh.qm" << true;
    QTest::newRow("zh_tw") << ":/TovaLogin/tovalogin_zh_tw.qm" << true;
}

void TestTovaLogin::checkBoxCaptionsReadInFull()
{
    QFETCH(QString, table);
    QFETCH(bool, asDesigned);
    QTranslator translator;
    if (!table.isEmpty()) {
        QVERIFY(translator.load(table));
        QApplication::installTranslator(&translator);
    }
    // The style sheet affects fonts and size hints, so it is applied before the window is laid
    // out. The guard removes it even when a failing check returns early, since it belongs to the
    // application and would reach later tests.
    Startup::applyStyleSheet(*qApp);
    const auto plainStyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    createWindow();
    QApplication::removeTranslator(&translator);

    const QCheckBox *remember = box("ck_remember_pass");
    const QCheckBox *automatic = box("ck_auto");
    for (const QCheckBox *check : {remember, automatic}) {
        QVERIFY2(check->width() >= check->sizeHint().width(), qPrintable(check->text()));
        // Six pixels on each side are kept free, so a box that was moved to make room may not run
        // into the window's border.
        QVERIFY(m_window->rect().adjusted(6, 6, -6, -6).contains(check->geometry()));
        QVERIFY(check->geometry().bottom() < signInButton()->y());
    }
    // The second box covers no part of the first one's caption.
    QVERIFY(remember->x() + remember->sizeHint().width() <= automatic->x()
            || remember->geometry().bottom() < automatic->y());
    if (asDesigned) {
        // As designed, the rectangles overlap: the first spans 120 to 210 and the second begins at
        // 200. That is why the check above uses the caption's size hint, which may be at most 80
        // pixels wide here, and not the box's geometry.
        QCOMPARE(remember->geometry(), QRect(120, 142, 91, 16));
        QCOMPARE(automatic->geometry(), QRect(200, 142, 91, 16));
    }
}

void TestTovaLogin::drawsFrameAndControls()
{
    createWindow();
    type("grace@tova.example", "pw");
    const QImage face = m_window->grab().toImage();
    QVERIFY(face.save(Screenshots::path("login-window.png")));

    QCOMPARE(face.size(), QSize(329, 229));
    // Needs a translucent window: an opaque one would paint its background into the corner, and
    // the alpha would not be 0.
    QCOMPARE(face.pixelColor(0, 0).alpha(), 0); // outside the rounded shadow corner
    QCOMPARE(face.pixelColor(10, 215), QColor(246, 250, 253)); // content fill
    QCOMPARE(face.pixelColor(12, 55), QColor(246, 250, 253)); // title bar gradient's end
}

// Replaces the silent setup of init() with a service that offers release 3.2.10. Call it before
// createWindow(), since the constructor may start a check at once. The client version selects the
// case: 2.20.000 lies below the minimum 2.21.038, while 3.0.0 lies between the minimum and the
// recommended version.
void TestTovaLogin::serveUpgrade(const QString &clientVersion, int replyDelayMs)
{
    CheckUpdate::setTiming({3000, watchdogMs});
    // These counters and flags live for the whole process, so each scenario sets them afresh
    // instead of inheriting what an earlier test left.
    UpdateState::fallbackCount = 0;
    LauncherState::clientVersion = clientVersion;
    LauncherState::canLoginWithoutUpgrade = true;
    m_sandbox->writeDeployment({{"launcher", {{"updateServerUrl", "http://" + updateHost}}}});
    // The deployment now names a host that only the fake knows, and the proxy setting brings
    // requests for it, and for the mail host, to the local service.
    qputenv("http_proxy", m_service->proxyAddress());
    m_service->setAnswer(updateHost, versionServlet, versionReply(replyDelayMs));
    HttpFake::Answer silent;
    silent.silent = true;
    // Downloads from the update host are accepted but never answered. They can be counted but not
    // completed, so a package that arrives must have come from the mail host, whose answer each
    // test sets itself.
    m_service->setAnswer(updateHost, upgradePath, silent);
    m_service->setAnswer(updateHost, installerPath, silent);
}

void TestTovaLogin::writeAutomaticLogin()
{
    const QString jid = "grace@tova.example";
    // With the flag "true" and the name in the settings, the next window signs in from its
    // constructor.
    QVERIFY(runStandIn({"--write-account", jid, "pw", "true"}));
    SettingsStore::writeUserName(jid);
}

// Release 3.2.10: new notes and its client, which carries that version and may be unable to run.
QByteArray TestTovaLogin::zipOfRelease(bool clientRuns) const
{
    QTemporaryDir staging;
    const QString client = staging.filePath("Tova.exe");
    // Owner read and write only; the execute bit is added on request. Permissions are set after
    // the version stamp and before archiving, because zip records the Unix mode of each file.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!writeFileContent(staging.filePath("notes.txt"), "new notes")
        || !QFile::copy(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe", client)
        || !Sandbox::stampVersion(client, 3, 2, 10, 0)
        || !QFile::setPermissions(client, clientRuns ? mode | QFileDevice::ExeOwner : mode))
        return QByteArray();
    QProcess archiver;
    archiver.setWorkingDirectory(staging.path());
    archiver.start("zip", {"-q", "release.zip", "notes.txt", "Tova.exe"});
    // An empty array reports failure at this and the other steps, so a caller can tell a missing
    // archiver from a real package.
    if (!archiver.waitForFinished(30000) || archiver.exitCode() != 0)
        return QByteArray();
    QFile file(staging.filePath("release.zip"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The new client cannot start: its box stays open past two watchdog intervals, in which a
// check still watching its download would find the package and install it once more.
void TestTovaLogin::handedOverPackageIsInstalledOnce()
{
    // 2.20.000 is below the minimum version, so the update dialog appears and waits for its
    // button.
    serveUpgrade("2.20.000");
    HttpFake::Answer package;
    package.body = zipOfRelease(false);
    QVERIFY(!package.body.isEmpty());
    m_service->setAnswer(mailHost, upgradePath, package);
    createWindow(); // no Tova.exe in the installation folder
    type("grace@tova.example", "pw");
    QTest::mouseClick(signInButton(), Qt::LeftButton);
    QTRY_VERIFY(checkUpdate() && checkUpdate()->isVisible());
    const MessageLog log;
    // Stays -1 if no box was ever answered, which the later comparison with 1 would reveal.
    int boxes = -1;
    QElapsedTimer open;
    // A modal message box runs its own event loop, so this timer still fires while the box blocks
    // the launcher's code. Clicking OK from here lets that code continue.
    QTimer user; // answers once the first box has been open for four watchdog intervals
    connect(&user, &QTimer::timeout, this, [&] {
        const QList<QMessageBox *> shown = visible<QMessageBox>();
        if (!open.isValid() && !shown.isEmpty())
            open.start();
        // Counts from the first sighting of a box. Waiting 600 ms gives a second installation time
        // to open a box of its own, which would make the number 2.
        if (!open.isValid() || open.elapsed() < 4 * watchdogMs)
            return;
        user.stop();
        boxes = shown.size();
        for (QMessageBox *box : shown)
            box->button(QMessageBox::Ok)->click();
    });
    user.start(10);

    checkUpdate()->findChild<QPushButton *>("pb_update")->click();
    QTRY_VERIFY(!m_exits.isEmpty());
    // A late second run could also follow the exit, so the same time passes again before the
    // single exit, unpacking and download are counted.
    QTest::qWait(4 * watchdogMs);

    QCOMPARE(boxes, 1);
    QCOMPARE(m_exits, QList<int>{1});
    QCOMPARE(log.messages().count("Unzip file Success!\n"), 1);
    QCOMPARE(m_service->count(mailHost, upgradePath), 1);
    QCOMPARE(m_service->count(updateHost, upgradePath), 0);
}

// The automatic sign-in is still asking the version service when the user presses the button.
void TestTovaLogin::secondSignInKeepsTheRunningCheck()
{
    // The reply is held back for 300 ms, which leaves the automatic sign-in's check unfinished
    // when the button is clicked right after the window is built.
    serveUpgrade("3.0.0", 300);
    writeAutomaticLogin();
    // Fetched earlier, and not an archive: installed unasked, and failing.
    QVERIFY(writeFileContent(m_sandbox->temp() + "/" + upgradePackage, "not an archive"));
    createWindow();
    QVERIFY(checkUpdate());
    QTest::mouseClick(signInButton(), Qt::LeftButton);

    QTRY_COMPARE(visible<UpdateFailed>().size(), 1);
    // The second sign-in joined the running check: one check object, one version request and, as a
    // result, one failure dialog instead of two.
    QCOMPARE(m_window->findChildren<CheckUpdate *>().size(), 1);
    QCOMPARE(domainsAsked().size(), 1);
    // Its button fetches the full installer from the address the check was given.
    visible<UpdateFailed>().first()->findChild<QPushButton *>("pb_download")->click();
    // The request itself is the proof; the address is answered with silence, so nothing is
    // installed and no exit follows.
    QTRY_COMPARE(m_service->count(updateHost, installerPath), 1);
    QCOMPARE(visible<UpdateFailed>().size(), 0);
    QVERIFY(m_exits.isEmpty());
}

// A broken package found ready is discarded before the failure dialog shows, so the next
// launcher asks the user again and downloads it.
void TestTovaLogin::failedPackageIsFetchedAfreshNextTime()
{
    serveUpgrade("3.0.0");
    writeAutomaticLogin();
    const QString package = m_sandbox->temp() + "/" + upgradePackage;
    QVERIFY(writeFileContent(package, "not an archive"));
    // Created before the window so that it sees the dialog's first Show event, the moment at which
    // the broken package must already be gone.
    const ShowWatcher failureDialog("UpdateFailed", package);
    createWindow();
    QTRY_VERIFY(failureDialog.seen());
    QVERIFY(!failureDialog.fileExisted());

    // The next launcher: this time the installed client is too old to log in.
    m_window.reset();
    // The dialog is not deleted along with the login window, so it is removed by hand; otherwise
    // the second half would find the old one still open.
    qDeleteAll(visible<UpdateFailed>());
    // Destroying the window has to release the mark of a running check, or the next launcher could
    // take its own check for a second one.
    QCOMPARE(UpdateState::checkInstanceActive, false);
    LauncherState::clientVersion = "2.20.000";
    HttpFake::Answer good;
    good.body = zipOfRelease(true);
    m_service->setAnswer(mailHost, upgradePath, good);
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    createWindow();
    // 2.20.000 cannot log in without the upgrade, so the user is asked. The single download that
    // follows shows that no remains of the broken package were used.
    QTRY_VERIFY(checkUpdate() && checkUpdate()->isVisible());
    checkUpdate()->findChild<QPushButton *>("pb_update")->click();
    QTRY_COMPARE(m_exits, QList<int>{0});
    QCOMPARE(m_service->count(mailHost, upgradePath), 1);
    QVERIFY(QFile::exists(m_sandbox->installFolder() + "/notes.txt"));
}

// Widgets need a full QApplication, so this program uses the macro that creates one for the tests.
QTEST_MAIN(TestTovaLogin)
#include "tst_tovalogin.moc"
