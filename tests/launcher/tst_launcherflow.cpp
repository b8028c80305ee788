#include "httpfake.h"
#include "sandbox.h"
#include "windowfixture.h"

#include "platform.h"
#include "settingsstore.h"
#include "startup.h"
#include "login/tovalogin.h"
#include "welcome/welcomepage.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

// The launcher from its first window to the client it starts: in this process through the
// first start's tour, and as the installed program with an automatic-login account.
class TestLauncherFlow final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstStartLeadsThroughTourToClient();
    void automaticLoginProcessHandsOff();

private:
    QStringList clientCalls() const;

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<HttpFake> m_service;
};

void TestLauncherFlow::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty()); // carries version 2.21.038
    m_service = std::make_unique<HttpFake>(60000);
    QVERIFY(m_service->isListening());
    // The installed 2.21.038 lies between the minimum 2.21.000 and the maximum 2.99.999 and equals
    // the recommended version, so no upgrade comes between sign-in and client.
    HttpFake::Answer accept;
    accept.body = R"({"errorMsg":"OK","minVersion":"2.21.000","maxVersion":"2.99.999",)"
                  R"("recommendVersion":"2.21.038","fileUrl":"setup.exe",)"
                  R"("upgradeFileUrl":"upgrade.zip","fileSize":1})";
    m_service->setAnswer("127.0.0.1", "/VersionServlet", accept);
    // Written after the service has started, because the deployment file contains the service's
    // own address.
    m_sandbox->writeDeployment({{"launcher",
                                 {{"updateServerUrl", m_service->url(QString()).toString()},
                                  {"aliasDomain", "tova-mail.example"},
                                  {"primaryMailDomain", "tova.example"}}}});
}

void TestLauncherFlow::cleanup()
{
    // The interceptor refers to a list local to the finished test, so it goes first. The windows
    // are closed next, while the service and the sandbox still exist.
    tova::platform::setExitInterceptor(nullptr);
    WindowFixture::closeTopLevelWindows();
    m_service.reset();
    m_sandbox.reset();
}

QStringList TestLauncherFlow::clientCalls() const
{
    QFile record(m_sandbox->installFolder() + "/Tova.exe.calls");
    // No record means no call so far; the empty list lets QTRY_COMPARE go on polling.
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QStringList calls;
    while (!record.atEnd()) {
        // The record holds one JSON array per line. Writing it out again in compact form makes the
        // comparison independent of blanks in the file.
        const QJsonArray arguments = QJsonDocument::fromJson(record.readLine()).array();
        calls << QJsonDocument(arguments).toJson(QJsonDocument::Compact);
    }
    return calls;
}

void TestLauncherFlow::firstStartLeadsThroughTourToClient()
{
    QList<int> exits;
    // Collects the exit status instead of letting the launcher end the test process.
    tova::platform::setExitInterceptor([&exits](int status) { exits << status; });
    // recordClientVersion() returns the version recorded at the previous start. A new sandbox has
    // none, so the decision falls on the tour.
    Startup::showFirstWindow(Startup::decideFirstWindow(Startup::recordClientVersion()));

    WelcomePage *tour = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        tour = tour ? tour : qobject_cast<WelcomePage *>(window);
    QVERIFY2(tour && tour->isVisible(), "a first start shows the tour");
    QWidget *main = tour->findChild<QWidget *>("login");
    // The same button moves the tour on twice and opens the login window at the third press.
    for (int press = 0; press < 3; ++press)
        QTest::mouseClick(main, Qt::LeftButton);
    QVERIFY(tour->isHidden());

    TovaLogin *login = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        login = login ? login : qobject_cast<TovaLogin *>(window);
    QVERIFY2(login && login->isVisible(), "the tour's third press opens the login window");
    QTest::keyClicks(login->findChild<QLineEdit *>("le_username"), " Heidi@TOVA-Mail.example ");
    QTest::keyClicks(login->findChild<QLineEdit *>("le_password"), "pw");
    QTest::mouseClick(login->findChild<QWidget *>("pb_signin"), Qt::LeftButton);

    // Exit and client call are awaited separately, because the client is another process and may
    // write its record later.
    QTRY_COMPARE(exits, QList<int>{0});
    QTRY_COMPARE(clientCalls(), QStringList{R"(["heidi@tova.example","pw","F","F"])"});
    QCOMPARE(m_service->count("127.0.0.1", "/VersionServlet"), 1);
}

void TestLauncherFlow::automaticLoginProcessHandsOff()
{
    const QString launcher = m_sandbox->installProgram("TovaLogin.exe");
    QVERIFY(!launcher.isEmpty());
    const QString jid = "ivan@tova.example";
    const QString password = "Zq9x!7";
    QProcess standIn;
    standIn.setProcessEnvironment(m_sandbox->environment());
    standIn.start(m_sandbox->installFolder() + "/Tova.exe",
                  {"--write-account", jid, password, "true"});
    QVERIFY(standIn.waitForFinished(10000) && standIn.exitCode() == 0);
    SettingsStore::writeUserName(jid);
    // A client seen before: the login window comes first, without the tour.
    SettingsStore::writeSetting("lastversion", "2.21.038");

    QProcess process;
    process.setProcessEnvironment(m_sandbox->environment());
    process.setWorkingDirectory(m_sandbox->root()); // the launcher finds its own folder
    process.start(launcher, {});
    // Attaching the spy after start() loses nothing, since finished() is emitted from the event
    // loop that wait() runs. QProcess::waitForFinished() would keep that loop from answering the
    // launcher's request.
    QSignalSpy finished(&process, &QProcess::finished);
    QVERIFY(finished.wait(30000)); // the version service answers from this event loop
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    // The last two arguments are T here and F after the manual sign-in above.
    QTRY_COMPARE(clientCalls(), QStringList{R"(["ivan@tova.example","Zq9x!7","T","T"])"});
    QCOMPARE(m_service->requests().size(), 1);
    const QUrlQuery query(m_service->requests().first().url);
    QCOMPARE(query.queryItemValue("domain", QUrl::FullyDecoded), "tova.example");
}

// The windows need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestLauncherFlow)
#include "tst_launcherflow.moc"
