/*
 * Two cases sign a returning user in by automatic login and look at what the log folder holds
 * afterwards. The first has servePackage() publish an upgrade, lets the launcher install it, then
 * has reportCrash() send a report to a local SMTP server and restart the launcher; only then are
 * both logs read and searched. That order is needed, because the restart finds the launcher which
 * the upgrade brought. The second case blocks the log folder and expects the same sign-in as
 * without logs.
 */
#include "desktopdriver.h"
#include "filecontent.h"
#include "launcherinstallation.h"
#include "packagefixture.h"
#include "sandbox.h"
#include "smtptestserver.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// The log files as support reads them after a desk's day: a mandatory upgrade signed in with
// the account's password, a crash report sent with the report mailbox's password, and the new
// launcher taking over when the crash reporter restarts the old one. Each step leaves its line,
// every line has the documented form, and neither password shows in any log in any form.
namespace {

const QString jid = QStringLiteral("alice@tova.example");
const QString accountPassword = QStringLiteral("Acct-Pw-7Qz!x");
const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString reportPassword = QStringLiteral("Rpt-Pw-9Xk#w");
const QString promptTitle = QStringLiteral("^Prompt to upgrade$");
const QString reporterTitle = QStringLiteral("^TovaCrashReporter$");
const QPoint upgradeButton(205, 64);
const QPoint reporterOkButton(363, 331);
constexpr int limitMs = 30000;

// What a careless line could hold: the password as typed, encoded for a URL, in hexadecimal,
// in Base64, and inside the SMTP AUTH PLAIN and LOGIN forms.
QList<QByteArray> formsOf(const QString &user, const QString &password)
{
    // The '!' and '#' in the test passwords make the URL form differ from the typed one: '!'
    // becomes %21 and '#' becomes %23.
    const QByteArray text = password.toUtf8();
    // The plain Base64 entry also covers AUTH LOGIN, which sends the password encoded by itself.
    // The last two are AUTH PLAIN without and with an authorisation identity; '\0' is a char here,
    // so the NUL bytes really enter the array.
    return {text,
            text.toPercentEncoding(),
            text.toHex(),
            text.toBase64(),
            ('\0' + user.toUtf8() + '\0' + text).toBase64(),
            (user.toUtf8() + '\0' + user.toUtf8() + '\0' + text).toBase64()};
}

bool ends(QProcess &process, int limit)
{
    // Looks at the state while events are processed, so a process that has already ended counts at
    // once; waitForFinished() would return false for it.
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, limit);
}

} // namespace

class TestSupportLog final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void upgradeAndReportTellTheirStory();
    void unwritableLogChangesNothing();

private:
    bool servePackage();
    bool reportCrash(quint16 smtpPort);
    QString logFolder() const { return m_installation->sandbox().home() + "/tova/logs"; }
    QString launcherRecord() const { return m_installation->sandbox().root() + "/launcher.calls"; }

    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
};

void TestSupportLog::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    // No versions are offered here; each test sets its own offer before it starts the launcher.
    m_installation = std::make_unique<LauncherInstallation>();
    QVERIFY(m_installation->prepare());
}

// The new client, and a new launcher that is the stand-in too, so its start is recorded.
bool TestSupportLog::servePackage()
{
    const Sandbox &sandbox = m_installation->sandbox();
    const QByteArray standIn = fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe");
    const QString content = sandbox.root() + "/package";
    // The archive lies beside the package folder, not in it, so it cannot be packed into itself.
    const QString archive = sandbox.root() + "/OrraTovaUpgrade3.2.10.zip";
    if (!PackageFixture::writeFile(content + "/Tova.exe", standIn, PackageFixture::programMode)
        || !Sandbox::stampVersion(content + "/Tova.exe", 3, 2, 10, 0)
        || !PackageFixture::writeFile(content + "/TovaLogin.exe", standIn,
                                      PackageFixture::programMode)
        || !PackageFixture::zipFolder(content, archive))
        return false;
    // The lowest accepted version, 3.0.0, is above the installed 2.21.038, which makes the upgrade
    // mandatory.
    m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    m_hosts->serve(UpdateHosts::mailHost, m_hosts->upgradePath(), fileContent(archive));
    return true;
}

// The crash reporter as the crashed client starts it; its OK sends the report and restarts the
// launcher, which finds the new one pending.
bool TestSupportLog::reportCrash(quint16 smtpPort)
{
    const Sandbox &sandbox = m_installation->sandbox();
    // The port is known only once the SMTP server listens, so the server must be started before
    // this method is called.
    sandbox.writeDeployment({{"crashreporter",
                              {{"reportServerHost", "127.0.0.1"},
                               {"reportServerPort", QString::number(smtpPort)},
                               {"reportMailbox", mailbox},
                               {"reportPassword", reportPassword}}}});
    QProcess client;
    client.setProcessEnvironment(sandbox.environment());
    client.start(sandbox.installFolder() + "/Tova.exe", {"--write-crash-files", "2000"});
    // The client has to end before the reporter starts, so that the reporter finds finished crash
    // files.
    if (sandbox.installProgram("TovaCrashR.exe").isEmpty() || !client.waitForFinished(limitMs))
        return false;

    QProcess reporter;
    QProcessEnvironment env = sandbox.environment();
    m_display->addTo(env);
    env.insert("TOVA_STANDIN_RECORD", launcherRecord());
    reporter.setProcessEnvironment(env);
    reporter.start(sandbox.installFolder() + "/TovaCrashR.exe", {jid, "7"});
    DesktopDriver driver(*m_display, "support-log-report");
    const QString dialog = driver.waitForWindow(reporterTitle, limitMs);
    // The exit code means something only after the process has ended, hence the order. On an early
    // false the QProcess destructor kills a reporter that is still running.
    return !dialog.isEmpty() && driver.click(dialog, reporterOkButton) && ends(reporter, limitMs)
           && reporter.exitCode() == 0;
}

void TestSupportLog::upgradeAndReportTellTheirStory()
{
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, accountPassword, true));
    QVERIFY(servePackage());
    DesktopDriver driver(*m_display, "support-log-upgrade");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    const QString prompt = driver.waitForWindow(promptTitle, limitMs);
    QVERIFY2(!prompt.isEmpty(), qPrintable(driver.errorString()));
    QVERIFY(driver.click(prompt, upgradeButton));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    // The client does receive the real password; the log line for this same start must say that it
    // is withheld.
    QCOMPARE(m_installation->clientStarts(),
             QList<QStringList>({{jid, accountPassword, "T", "T"}}));

    SmtpTestServer server(m_installation->sandbox().root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    // The server expects the very password that the deployment gives the reporter, so the 235
    // reply looked for below shows that it was really sent and accepted.
    options.password = reportPassword;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QVERIFY(reportCrash(server.port()));
    QCOMPARE(server.messageFiles().size(), 1);
    // The reporter can end before the launcher it restarted has handed over. Waiting for the
    // record makes sure that the takeover is done before the launcher's log is read.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launcherRecord()), limitMs);

    const QByteArray launcherLog = fileContent(logFolder() + "/TovaLogin.log");
    const QByteArray reporterLog = fileContent(logFolder() + "/TovaCrashR.log");
    const QString port = QString::number(server.port());
    // Each step is a regular expression for the start of a line's message, and what follows it is
    // free. In the download step \1 repeats the first number, so "5000 of 5000 bytes" matches and
    // "2500 of 5000 bytes" does not.
    const QList<QPair<QByteArray, QString>> steps = {
        {launcherLog, "info tova.startup TovaLogin.exe \\S+, client Tova.exe 2.21.038"},
        {launcherLog, "info tova.startup First window: login window"},
        {launcherLog, "info tova.update Version request to http://update.tova.example/"},
        {launcherLog, "info tova.update Version reply: HTTP status 200, .* \\d+ ms, usable"},
        {launcherLog, "info tova.update .*: mandatory upgrade"},
        {launcherLog, "info tova.update Downloading http://mail.tova.example/"},
        {launcherLog, "info tova.update Download of http://mail.tova.example/\\S+ ended: "
                      "complete; (\\d+) of \\1 bytes in \\d+ ms"},
        {launcherLog, "info tova.install Installing OrraTovaUpgrade3.2.10.zip into "},
        {launcherLog, "info tova.install Installed \\d+ files into "},
        {launcherLog, "info tova.login Starting Tova.exe for alice@tova.example, password "
                      "withheld, remember 1, automatic 1"},
        {launcherLog, "info tova.install Replacing .*TovaLogin.exe by the new launcher"},
        {reporterLog, "info tova.mail Report for alice@tova.example: 127.0.0.1:"
                          + port + " over tcp"},
        {reporterLog, "info tova.mail SMTP reply 235"},
        {reporterLog, "info tova.mail Report delivered"},
    };
    for (const auto &[log, step] : steps) {
        // The prefix stands for the time and the number before the level. It must have no
        // capturing group, or \1 in the download step would refer to that group instead. Lines are
        // looked up one by one, so their order is not checked.
        const QRegularExpression line(QStringLiteral("^\\S+ \\d+ ") + step,
                                      QRegularExpression::MultilineOption);
        QVERIFY2(line.match(QString::fromUtf8(log)).hasMatch(), qPrintable(step));
    }

    // Milliseconds and a numeric offset are required: a time ending in +00:00 fits, one ending in
    // Z does not.
    const QRegularExpression form(QStringLiteral(
        R"x(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \d+ (debug|info|warning|critical))x"
        R"x( \S+ .*$)x"));
    const QStringList logs = QDir(logFolder()).entryList(QDir::Files);
    // entryList() sorts by name, so the order is fixed. The exact match also means that the loop
    // below covers every file in the folder and cannot pass by finding none.
    QCOMPARE(logs, QStringList({"TovaCrashR.log", "TovaLogin.log"}));
    for (const QString &name : logs) {
        const QByteArray content = fileContent(logFolder() + "/" + name);
        // Trimming drops the final newline, which would otherwise yield an empty last line that
        // fails the form. An empty log still gives one empty line and fails.
        for (const QByteArray &line : content.trimmed().split('\n'))
            QVERIFY2(form.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        // Six forms of each password, twelve in all, are sought in each file's whole content, so a
        // password logged by the wrong program is found too.
        for (const QByteArray &secret :
             formsOf(jid, accountPassword) + formsOf(mailbox, reportPassword))
            QVERIFY2(!content.contains(secret), qPrintable(name + ": " + secret));
    }
}

// A file where the log folder belongs: no log can be written, and signing in goes on as ever.
void TestSupportLog::unwritableLogChangesNothing()
{
    // Only the parent is made as a folder. A plain file at the log folder's own path stops its
    // creation whatever rights the user has, which withdrawn write permission would not do for
    // root.
    QVERIFY(QDir().mkpath(m_installation->sandbox().home() + "/tova"));
    QVERIFY(PackageFixture::writeFile(logFolder(), "in the way"));
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, accountPassword, true));
    m_hosts->offerVersions("2.21.0", "2.99.0", "2.21.38", ".zip");
    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(),
             QList<QStringList>({{jid, accountPassword, "T", "T"}}));
    // The blocking file must be untouched: neither replaced by a folder nor written to as if it
    // were a log.
    QCOMPARE(fileContent(logFolder()), "in the way");
}

// The test opens no window of its own, so it needs no GUI application object; the programs it
// starts get the virtual display through their environment.
QTEST_GUILESS_MAIN(TestSupportLog)
#include "tst_supportlog.moc"
