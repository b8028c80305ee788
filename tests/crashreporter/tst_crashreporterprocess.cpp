#include "sandbox.h"

#include "mimereadback.h"
#include "smtptestserver.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

// TovaCrashR.exe as the crashed client starts it: in an installation folder beside the launcher
// (the stand-in client renamed), on a virtual X display where xdotool presses OK like a user.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret");
constexpr int limitMs = 30000;

} // namespace

class TestCrashReporterProcess final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportsAndRestartsLauncher();

private:
    bool startDisplay();
    bool prepareInstallation(quint16 smtpPort);
    QProcessEnvironment environment() const;
    QString clickOk();

    std::unique_ptr<Sandbox> m_sandbox;
    QProcess m_display;
    QString m_displayName;
};

void TestCrashReporterProcess::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

void TestCrashReporterProcess::cleanup()
{
    if (m_display.state() != QProcess::NotRunning) {
        m_display.terminate();
        if (!m_display.waitForFinished(5000))
            m_display.kill();
        m_display.waitForFinished(5000);
    }
}

// Xvfb picks a free display and reports its number; it ends by itself after two minutes.
bool TestCrashReporterProcess::startDisplay()
{
    m_display.start(QStringLiteral("timeout"),
                    {QStringLiteral("120"), QStringLiteral("Xvfb"), QStringLiteral("-displayfd"),
                     QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("800x600x24"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp")});
    if (!m_display.waitForStarted(limitMs))
        return false;
    while (!m_display.canReadLine()) {
        if (!m_display.waitForReadyRead(limitMs))
            return false;
    }
    m_displayName = ':' + QString::fromLatin1(m_display.readLine().trimmed());
    return m_displayName.size() > 1;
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

QProcessEnvironment TestCrashReporterProcess::environment() const
{
    QProcessEnvironment env = m_sandbox->environment();
    env.insert("DISPLAY", m_displayName);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("TOVA_STANDIN_RECORD", m_sandbox->root() + "/launcher.calls");
    return env;
}

// Waits for the dialog to be mapped and clicks the middle of its OK button (326, 320, 75 x 23).
QString TestCrashReporterProcess::clickOk()
{
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment());
    xdotool.start("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^TovaCrashReporter$",
                              "mousemove", "--window", "%1", "363", "331", "click", "1"});
    if (!xdotool.waitForFinished(limitMs)) {
        xdotool.kill();
        xdotool.waitForFinished();
        return "xdotool found no dialog";
    }
    return xdotool.exitCode() == 0 ? QString()
                                   : QString::fromLocal8Bit(xdotool.readAllStandardError());
}

void TestCrashReporterProcess::reportsAndRestartsLauncher()
{
    SmtpTestServer server(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    QVERIFY2(server.start(options), qPrintable(server.errorString()));
    QVERIFY(prepareInstallation(server.port()));
    QVERIFY2(startDisplay(), "Xvfb did not start");

    QProcess reporter;
    reporter.setProcessEnvironment(environment());
    reporter.setWorkingDirectory(m_sandbox->home()); // deployment.ini is found beside the program
    reporter.start(m_sandbox->installFolder() + "/TovaCrashR.exe", {"alice@tova.example", "7"});
    QVERIFY(reporter.waitForStarted(limitMs));
    const QString clickError = clickOk();
    QVERIFY2(clickError.isEmpty(), qPrintable(clickError));

    QVERIFY(reporter.waitForFinished(limitMs));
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

    QFile record(m_sandbox->root() + "/launcher.calls");
    QTRY_VERIFY_WITH_TIMEOUT(record.exists() && record.size() > 0, limitMs);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(record.readAll(), "[]\n"); // started once, without arguments
}

QTEST_GUILESS_MAIN(TestCrashReporterProcess)
#include "tst_crashreporterprocess.moc"
