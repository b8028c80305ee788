#include "crashreport.h"
#include "desktopdriver.h"
#include "filecontent.h"
#include "mimereadback.h"
#include "reportoutbox.h"
#include "sandbox.h"
#include "screenpixels.h"
#include "smtptestserver.h"
#include "virtualdisplay.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

// TovaCrashR.exe as the crashed client starts it: in an installation folder beside the launcher
// (the stand-in client renamed), on a virtual X display where xdotool works it like a user.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret");
const QString dialogTitle = QStringLiteral("^TovaCrashReporter$");
const QPoint descriptionBox(220, 240); // 40, 180, 361 x 121
const QPoint okButton(363, 331);       // 326, 320, 75 x 23
constexpr int limitMs = 30000;
constexpr int watchdogMs = 30000;

// A loopback port where nothing listens: every connection is refused at once.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// The saturated red of the critical mark.
bool isAlarmRed(const QColor &colour)
{
    return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
}

// The driver's waits turn the event loop, so the program may have ended and been reaped already.
bool ends(QProcess &process, int limit)
{
    return QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, limit);
}

// Processes running the program file, started by whomever (the launcher starts the sender
// detached).
int runningCopies(const QString &program)
{
    int copies = 0;
    for (const QString &pid : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo("/proc/" + pid + "/exe").symLinkTarget() == program)
            ++copies;
    }
    return copies;
}

// A mail server that is down in a way the test can count: every connection is dropped before
// the greeting.
class DroppingServer final : public QTcpServer
{
public:
    DroppingServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++m_connections;
                socket->abort();
                socket->deleteLater();
            }
        });
    }
    int connections() const { return m_connections; }

private:
    int m_connections = 0;
};

} // namespace

class TestCrashReporterProcess final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportsAndRestartsLauncher();
    void failedReportEndsWithinWatchdog();
    void reportKeptUntilServerIsBack();
    void twoSendersSendEachReportOnce();
    void passwordVerbatimFromAnyFolder_data();
    void passwordVerbatimFromAnyFolder();

private:
    bool prepareInstallation(quint16 smtpPort);
    bool startReporter(QProcess &reporter);
    QString showDialog(DesktopDriver &driver);
    QString launcherRecord() const { return m_sandbox->root() + "/launcher.calls"; }
    bool prepareLauncher(quint16 smtpPort);
    QProcessEnvironment launcherEnvironment() const;
    int clientStarts() const;
    QStringList keepReports(int count, qsizetype dumpSize);
    bool startSender(QProcess &sender, const QString &program);
    QString outbox() const { return m_sandbox->home() + "/tova/crashreports"; }

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<VirtualDisplay> m_display;
};

void TestCrashReporterProcess::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_display = std::make_unique<VirtualDisplay>(120);
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
}

bool TestCrashReporterProcess::prepareInstallation(quint16 smtpPort)
{
    const QString bin = qEnvironmentVariable("TOVA_BIN_DIR");
    if (m_sandbox->installProgram("TovaCrashR.exe").isEmpty()
        || !QFile::copy(bin + "/Tova.exe", m_sandbox->installFolder() + "/TovaLogin.exe"))
        return false;
    m_sandbox->writeDeployment(
        {{"crashreporter",
          {{"reportServerHost", "127.0.0.1"}, {"reportServerPort", QString::number(smtpPort)},
           {"reportMailbox", mailbox}, {"reportPassword", password}}}});
    // The crashed client leaves its files in the temporary folder.
    QProcess client;
    client.setProcessEnvironment(m_sandbox->environment());
    client.start(bin + "/Tova.exe", {"--write-crash-files", "5000"});
    return client.waitForFinished(limitMs) && client.exitCode() == 0;
}

bool TestCrashReporterProcess::startReporter(QProcess &reporter)
{
    QProcessEnvironment env = m_sandbox->environment();
    m_display->addTo(env);
    env.insert("TOVA_STANDIN_RECORD", launcherRecord());
    reporter.setProcessEnvironment(env);
    reporter.setWorkingDirectory(m_sandbox->home()); // deployment.ini is found beside the program
    reporter.start(m_sandbox->installFolder() + "/TovaCrashR.exe", {"alice@tova.example", "7"});
    return reporter.waitForStarted(limitMs);
}

// The dialog as the user first sees it: fixed at 440 x 370.
QString TestCrashReporterProcess::showDialog(DesktopDriver &driver)
{
    const QString dialog = driver.waitForWindow(dialogTitle);
    if (dialog.isEmpty() || driver.geometry(dialog).size() != QSize(440, 370))
        return QString();
    driver.screenshot("crash-dialog");
    return dialog;
}

void TestCrashReporterProcess::reportsAndRestartsLauncher()
{
    SmtpTestServer server(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QVERIFY(prepareInstallation(server.port()));
    DesktopDriver driver(*m_display, "crash-report-sent");
    QProcess reporter;
    QVERIFY(startReporter(reporter));

    const QString dialog = showDialog(driver);
    QVERIFY2(!dialog.isEmpty(), qPrintable(driver.errorString()));
    const QString description = "It crashed while I sent a file.";
    QVERIFY(driver.click(dialog, descriptionBox));
    QVERIFY(driver.type(description));
    driver.screenshot("description-typed");
    QVERIFY2(driver.click(dialog, okButton), qPrintable(driver.errorString()));

    QVERIFY(ends(reporter, limitMs));
    QCOMPARE(reporter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reporter.exitCode(), 0);

    QCOMPARE(server.messageFiles().size(), 1);
    MimeReadBack mail;
    QVERIFY2(mail.parse(server.messageFiles().first()), qPrintable(mail.errorString()));
    QCOMPARE(mail.header("Subject"), "tova crash report(from alice@tova.example)");
    const QList<MimeReadBack::Part> parts = mail.parts();
    QCOMPARE(parts.size(), 4);
    for (const MimeReadBack::Part &part : parts.first(3)) {
        QFile file(m_sandbox->temp() + "/" + part.fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(part.body, file.readAll());
    }
    QCOMPARE(parts.first().body.size(), 5000);
    QCOMPARE(parts.last().fileName, "tovacrash.desc");
    QCOMPARE(parts.last().body, description.toUtf8());

    QFile record(launcherRecord());
    QTRY_VERIFY_WITH_TIMEOUT(record.exists() && record.size() > 0, limitMs);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), "[]\n"); // started once, without arguments
}

// The mail server is down: the worker gives up after its five quick attempts and says so; the
// box stays unanswered until the watchdog ends the program, without restarting the launcher.
void TestCrashReporterProcess::failedReportEndsWithinWatchdog()
{
    QVERIFY(prepareInstallation(closedPort()));
    DesktopDriver driver(*m_display, "crash-report-failed");
    QProcess reporter;
    QVERIFY(startReporter(reporter));
    const QString dialog = showDialog(driver);
    QVERIFY2(!dialog.isEmpty(), qPrintable(driver.errorString()));

    QElapsedTimer sinceOk;
    QVERIFY2(driver.click(dialog, okButton), qPrintable(driver.errorString()));
    sinceOk.start();
    const QString failureBox = driver.waitForWindow("^Error$", watchdogMs);
    QVERIFY2(!failureBox.isEmpty(), qPrintable(driver.errorString()));
    const QRect boxArea = driver.geometry(failureBox);
    QVERIFY(boxArea.isValid());
    QVERIFY(ScreenPixels::count(driver.screenshot("failure-box"), boxArea, isAlarmRed) > 50);
    QCOMPARE(reporter.state(), QProcess::Running);

    const int graceMs = 10000;
    QVERIFY(ends(reporter, int(watchdogMs + graceMs - sinceOk.elapsed())));
    QCOMPARE(reporter.exitStatus(), QProcess::NormalExit);
    QCOMPARE(reporter.exitCode(), 0);
    QVERIFY(!QFile::exists(launcherRecord()));
}

// The real launcher beside the crash reporter and the stand-in client, with a remembered
// account that signs in by itself. The version service cannot be reached (its proxy refuses),
// so each start of the launcher hands over to the client and ends.
bool TestCrashReporterProcess::prepareLauncher(quint16 smtpPort)
{
    const QString bin = qEnvironmentVariable("TOVA_BIN_DIR");
    for (const char *program : {"TovaCrashR.exe", "TovaLogin.exe", "Tova.exe"}) {
        if (m_sandbox->installProgram(program).isEmpty())
            return false;
    }
    m_sandbox->writeDeployment(
        {{"crashreporter",
          {{"reportServerHost", "127.0.0.1"}, {"reportServerPort", QString::number(smtpPort)},
           {"reportMailbox", mailbox}, {"reportPassword", password}}}});
    QSettings(m_sandbox->home() + "/tova/OrraTova", QSettings::IniFormat)
        .setValue("lastversion", "2.21.038");
    QSettings(m_sandbox->config() + "/TovaLogin/TovaLogin.conf", QSettings::IniFormat)
        .setValue("username", "alice@tova.example");
    QProcess client;
    client.setProcessEnvironment(m_sandbox->environment());
    client.start(m_sandbox->installFolder() + "/Tova.exe",
                 {"--write-account", "alice@tova.example", "pw", "true"});
    if (!client.waitForFinished(limitMs) || client.exitCode() != 0)
        return false;
    client.start(m_sandbox->installFolder() + "/Tova.exe", {"--write-crash-files", "5000"});
    return client.waitForFinished(limitMs) && client.exitCode() == 0;
}

QProcessEnvironment TestCrashReporterProcess::launcherEnvironment() const
{
    QProcessEnvironment env = m_sandbox->environment();
    m_display->addTo(env);
    for (const char *name : {"HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env.remove(QLatin1String(name));
    env.insert("http_proxy", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("TOVA_STANDIN_RECORD", m_sandbox->root() + "/client.calls");
    return env;
}

int TestCrashReporterProcess::clientStarts() const
{
    QFile record(m_sandbox->root() + "/client.calls");
    return record.open(QIODevice::ReadOnly) ? int(record.readAll().count('\n')) : 0;
}

// The mail server is down when the user presses OK: the error box is answered, the launcher
// comes back and tries again in the background, and the report stays kept. Once the server
// is up, the next start of the launcher delivers it and the outbox is empty.
void TestCrashReporterProcess::reportKeptUntilServerIsBack()
{
    auto down = std::make_unique<DroppingServer>();
    QVERIFY(down->isListening());
    const quint16 smtpPort = down->serverPort();
    QVERIFY(prepareLauncher(smtpPort));
    const QString reporterProgram = m_sandbox->installFolder() + "/TovaCrashR.exe";
    DesktopDriver driver(*m_display, "crash-report-kept");
    QProcess reporter;
    reporter.setProcessEnvironment(launcherEnvironment());
    reporter.setWorkingDirectory(m_sandbox->home());
    reporter.start(reporterProgram, {"alice@tova.example", "7"});
    QVERIFY(reporter.waitForStarted(limitMs));

    const QString dialog = showDialog(driver);
    QVERIFY2(!dialog.isEmpty(), qPrintable(driver.errorString()));
    const QString description = "Crashed while the mail server was down.";
    QVERIFY(driver.click(dialog, descriptionBox));
    QVERIFY(driver.type(description));
    QVERIFY2(driver.click(dialog, okButton), qPrintable(driver.errorString()));
    const QString failureBox = driver.waitForWindow("^Error$", watchdogMs);
    QVERIFY2(!failureBox.isEmpty(), qPrintable(driver.errorString()));
    QCOMPARE(down->connections(), 5);
    const QRect boxArea = driver.geometry(failureBox);
    QVERIFY(driver.click(failureBox, QPoint(boxArea.width() / 2, 20)));
    QVERIFY(driver.key("Return"));
    QVERIFY(ends(reporter, limitMs));
    QCOMPARE(reporter.exitCode(), 0);

    // The launcher came back, started the sender, which found the server still down, and
    // handed over to the client.
    QVERIFY2(QTest::qWaitFor([&] { return clientStarts() == 1 && down->connections() == 10
                                          && runningCopies(reporterProgram) == 0; },
                             limitMs),
             qPrintable(QStringLiteral("client starts %1, connections %2, senders running %3")
                            .arg(clientStarts())
                            .arg(down->connections())
                            .arg(runningCopies(reporterProgram))));
    const QStringList kept = ReportOutbox(outbox()).reports();
    QCOMPARE(kept.size(), 1);
    QVERIFY(CrashReport::read(kept.first()));

    down.reset();
    SmtpTestServer server(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    options.port = smtpPort;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QProcess launcher;
    launcher.setProcessEnvironment(launcherEnvironment());
    launcher.start(m_sandbox->installFolder() + "/TovaLogin.exe");
    QVERIFY(launcher.waitForStarted(limitMs));
    QVERIFY(ends(launcher, limitMs));
    QCOMPARE(launcher.exitCode(), 0);
    // The client and the sender run on their own after the launcher has ended.
    QVERIFY2(QTest::qWaitFor([&] { return clientStarts() == 2 && !server.messageFiles().isEmpty()
                                          && runningCopies(reporterProgram) == 0; },
                             limitMs),
             qPrintable(QStringLiteral("client starts %1, mails %2, senders running %3")
                            .arg(clientStarts())
                            .arg(server.messageFiles().size())
                            .arg(runningCopies(reporterProgram))));
    QCOMPARE(server.messageFiles().size(), 1);
    MimeReadBack mail;
    QVERIFY2(mail.parse(server.messageFiles().first()), qPrintable(mail.errorString()));
    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.header("Subject"), "tova crash report(from alice@tova.example)");
    const QList<MimeReadBack::Part> parts = mail.parts();
    QCOMPARE(parts.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QFile file(m_sandbox->temp() + "/" + parts[i].fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(parts[i].body, file.readAll());
    }
    QCOMPARE(parts[0].body.size(), 5000);
    QCOMPARE(parts[3].fileName, "tovacrash.desc");
    QCOMPARE(parts[3].body, description.toUtf8());
    // Only the desk's tally of reports stays.
    QCOMPARE(QDir(outbox()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"reporttally.json"});
}

// Reports as the dialog keeps them, each with its own dump.
QStringList TestCrashReporterProcess::keepReports(int count, qsizetype dumpSize)
{
    QStringList accounts;
    for (int i = 0; i < count; ++i) {
        const QString account = QStringLiteral("user%1@tova.example").arg(i);
        if (!writeFileContent(m_sandbox->temp() + "/tovacrash.dmp",
                       QByteArray(dumpSize, char('a' + i))))
            return {};
        QString folder;
        const std::unique_ptr<QLockFile> lock = ReportOutbox(outbox()).createReport(&folder);
        if (!lock || !CrashReport::save(folder, m_sandbox->temp(), account, account))
            return {};
        accounts << account;
    }
    return accounts;
}

bool TestCrashReporterProcess::startSender(QProcess &sender, const QString &program)
{
    sender.setProcessEnvironment(m_sandbox->environment());
    sender.setWorkingDirectory(m_sandbox->home());
    sender.start(program, {"--send-pending"});
    return sender.waitForStarted(limitMs);
}

// Two senders started together: one runs, the other ends at once; whichever way they meet, the
// server gets every report exactly once.
void TestCrashReporterProcess::twoSendersSendEachReportOnce()
{
    SmtpTestServer server(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QVERIFY(prepareInstallation(server.port()));
    const QStringList accounts = keepReports(4, 2 * 1024 * 1024);
    QCOMPARE(accounts.size(), 4);

    const QString program = m_sandbox->installFolder() + "/TovaCrashR.exe";
    QProcess first;
    QProcess second;
    QVERIFY(startSender(first, program));
    QVERIFY(startSender(second, program));
    QVERIFY(ends(first, limitMs * 2));
    QVERIFY(ends(second, limitMs * 2));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    QSet<QString> subjects;
    for (const QString &file : server.messageFiles()) {
        MimeReadBack mail;
        QVERIFY2(mail.parse(file), qPrintable(mail.errorString()));
        subjects.insert(mail.header("Subject"));
    }
    QCOMPARE(server.messageFiles().size(), 4);
    QCOMPARE(subjects.size(), 4);
    for (const QString &account : accounts)
        QVERIFY(subjects.contains("tova crash report(from " + account + ")"));
    QCOMPARE(ReportOutbox(outbox()).reports(), QStringList());
}

void TestCrashReporterProcess::passwordVerbatimFromAnyFolder_data()
{
    QTest::addColumn<QByteArray>("written"); // as it stands after "reportPassword="
    QTest::addColumn<QString>("password");
    QTest::newRow("backslash") << QByteArray("ab\\cd") << "ab\\cd";
    QTest::newRow("commas and blanks") << QByteArray("a,b, c") << "a,b, c";
    QTest::newRow("quotes inside") << QByteArray("it's \"q\"") << "it's \"q\"";
    QTest::newRow("leading at") << QByteArray("@secret") << "@secret";
    QTest::newRow("semicolon") << QByteArray("p;w") << "p;w";
    QTest::newRow("hash") << QByteArray("#x") << "#x";
    QTest::newRow("variant form") << QByteArray("@Variant(\\0\\0)") << "@Variant(\\0\\0)";
    QTest::newRow("equals signs") << QByteArray("=eq=") << "=eq=";
    QTest::newRow("blanks around") << QByteArray("  padded pass \t") << "padded pass";
    QTest::newRow("wholly quoted") << QByteArray("\" in quotes, \"") << " in quotes, ";
    QTest::newRow("backslash, quote and comma")
        << QByteArray("a\\b\"c, d") << "a\\b\"c, d";
}

// The crash reporter installed in a folder whose name no 8-bit code page holds whole, its
// password as written in deployment.ini, against a server that takes that password only.
void TestCrashReporterProcess::passwordVerbatimFromAnyFolder()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, password);
    SmtpTestServer server(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    const QString folder = m_sandbox->root() + QString::fromUtf8("/Программы 安装 Tova");
    QVERIFY(QDir().mkpath(folder));
    const QString program = folder + "/TovaCrashR.exe";
    QVERIFY(QFile::copy(qEnvironmentVariable("TOVA_BIN_DIR") + "/TovaCrashR.exe", program));
    QVERIFY(writeFileContent(folder + "/deployment.ini",
                      "[crashreporter]\r\nreportServerHost=127.0.0.1\r\nreportServerPort="
                          + QByteArray::number(server.port()) + "\r\nreportMailbox="
                          + mailbox.toUtf8() + "\r\nreportPassword=" + written + "\r\n"));
    QCOMPARE(keepReports(1, 100).size(), 1);

    QProcess sender;
    QVERIFY(startSender(sender, program));
    QVERIFY(ends(sender, limitMs));
    QCOMPARE(sender.exitCode(), 0);

    QCOMPARE(server.messageFiles().size(), 1);
    QCOMPARE(server.envelope(0).value("auth_login").toString(), mailbox);
    QCOMPARE(ReportOutbox(outbox()).reports(), QStringList());
}

QTEST_GUILESS_MAIN(TestCrashReporterProcess)
#include "tst_crashreporterprocess.moc"
