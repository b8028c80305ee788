#include "desktopdriver.h"
#include "mimereadback.h"
#include "sandbox.h"
#include "screenpixels.h"
#include "smtptestserver.h"
#include "virtualdisplay.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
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

} // namespace

class TestCrashReporterProcess final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void reportsAndRestartsLauncher();
    void failedReportEndsWithinWatchdog();

private:
    bool prepareInstallation(quint16 smtpPort);
    bool startReporter(QProcess &reporter);
    QString showDialog(DesktopDriver &driver);
    QString launcherRecord() const { return m_sandbox->root() + "/launcher.calls"; }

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
    for (const MimeReadBack::Part &part : parts) {
        QFile file(m_sandbox->temp() + "/" + part.fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(part.body, file.readAll());
    }
    QCOMPARE(parts.first().body.size(), 5000);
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

QTEST_GUILESS_MAIN(TestCrashReporterProcess)
#include "tst_crashreporterprocess.moc"
