#include "filecontent.h"
#include "httpfake.h"
#include "launcherstate.h"
#include "loggedurl.h"
#include "programlog.h"
#include "sandbox.h"
#include "signingkey.h"
#include "update/checkupdate.h"
#include "update/updatestate.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QtTest>

// Addresses may carry a user name and password: a deployment's update server, a version reply's
// package addresses, a redirect's target. The support log shows the addresses without them.
namespace {
const QString updateHost = QStringLiteral("update.tova.example");
const QString filesHost = QStringLiteral("files.tova.example");
const QString servlet = QStringLiteral("/VersionServlet");
const QString upgradePath = QStringLiteral("/tovadownload/OrraTovaUpgrade3.2.10.zip");
const QByteArray secrets[] = {"ServerSecret", "ReplySecret", "HopSecret", "hopper"};

// A mandatory upgrade to 3.2.10 unless recommendVersion is no plain version.
QByteArray versionReply(const QByteArray &recommendVersion)
{
    return R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)"
           R"("recommendVersion":")" + recommendVersion
           + R"(","fileUrl":"http://pkg:ReplySecret@files.example/setup.exe",)"
             R"("upgradeFileUrl":"http://pkg:ReplySecret@files.example/upgrade.zip",)"
             R"("fileSize":1})";
}

QString logPath()
{
    return ProgramLog::folder() + QStringLiteral("/TovaLogin.log");
}

// The first secret found in the log, or nothing.
QByteArray secretIn(const QByteArray &log)
{
    for (const QByteArray &secret : secrets) {
        if (log.contains(secret))
            return secret;
    }
    return QByteArray();
}

HttpFake::Answer ok(const QByteArray &body)
{
    HttpFake::Answer answer;
    answer.body = body;
    return answer;
}
} // namespace

class TestUpdateLogAddresses final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void addressWithoutUserPart_data();
    void addressWithoutUserPart();
    void redirectedDownloadWithFailedSignature();
    void replyWithoutPlainPackage();

private:
    void startCheck(const QByteArray &recommendVersion);

    Sandbox m_sandbox;
    SigningKey m_key;
    HttpFake m_fake;
    QPointer<CheckUpdate> m_check;
    int m_finished = 0;
};

void TestUpdateLogAddresses::initTestCase()
{
    QVERIFY(m_fake.isListening());
    m_sandbox.enter();
    qputenv("http_proxy", m_fake.proxyAddress());
    // The served signature verifies against no key.
    QFile deployment(m_sandbox.installFolder() + QStringLiteral("/deployment.ini"));
    QVERIFY(deployment.open(QIODevice::WriteOnly));
    deployment.write("[launcher]\nupdateServerUrl=http://tova:ServerSecret@"
                     + updateHost.toLatin1() + "\nupdatePublicKey="
                     + m_key.publicText().toLatin1() + "\n");
    deployment.close();
    ProgramLog::install(QStringLiteral("TovaLogin"));
}

void TestUpdateLogAddresses::init()
{
    m_fake.clear();
    m_finished = 0;
    CheckUpdate::setTiming({3000, 150});
    UpdateState::fallbackCount = 0;
    LauncherState::clientVersion = QStringLiteral("2.20.000");
    QFile::remove(logPath());
}

void TestUpdateLogAddresses::cleanup()
{
    delete m_check;
    for (QWidget *window : QApplication::topLevelWidgets())
        window->deleteLater();
}

void TestUpdateLogAddresses::addressWithoutUserPart_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("user and password") << "http://tova:s3cret@update.example:8080/a/b?x=1"
                                       << QByteArray("http://update.example:8080/a/b?x=1");
    QTest::newRow("user alone") << "https://tova@update.example/"
                                << QByteArray("https://update.example/");
    QTest::newRow("escaped @ in the password")
        << "http://tova:pa%40ss@update.example/" << QByteArray("http://update.example/");
    QTest::newRow("no user part") << "http://update.example/p%20q"
                                  << QByteArray("http://update.example/p q");
    QTest::newRow("no address at all") << "" << QByteArray();
    QTest::newRow("unparsable, password and all")
        << "http://tova:s3cret@upd ate.example/" << QByteArray("(invalid address)");
}

void TestUpdateLogAddresses::addressWithoutUserPart()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, logged);
    QCOMPARE(loggedUrl(QUrl(address)), logged);
}

void TestUpdateLogAddresses::startCheck(const QByteArray &recommendVersion)
{
    m_fake.setAnswer(updateHost, servlet,
                     ok(m_key.signedReply(versionReply(recommendVersion),
                                          "OrraTovaUpgrade" + recommendVersion + ".zip",
                                          "the package")));
    m_check = new CheckUpdate(QStringLiteral("acme.example/x"), true, nullptr);
    connect(m_check, &CheckUpdate::checkFinish, this, [this] { ++m_finished; });
}

// The package comes from the update server by way of a redirect with a user part of its own;
// its signature fails, and the watchdog ends the upgrade.
void TestUpdateLogAddresses::redirectedDownloadWithFailedSignature()
{
    m_fake.setAnswer(updateHost, upgradePath,
                     HttpFake::redirectTo("http://hopper:HopSecret@" + filesHost.toLatin1()
                                          + "/package.zip"));
    m_fake.setAnswer(filesHost, "/package.zip", ok("the package"));
    m_fake.setAnswer(updateHost, upgradePath + ".sig", ok(QByteArray(64, '\0')));
    startCheck("3.2.10");
    QPushButton *update = nullptr;
    QTRY_VERIFY((update = m_check->findChild<QPushButton *>(QStringLiteral("pb_update")))
                && update->isVisible());
    update->click();
    QTRY_VERIFY(fileContent(logPath()).contains("Update failed"));
    QCOMPARE(m_fake.count(filesHost, "/package.zip"), 1);

    const QByteArray log = fileContent(logPath());
    QCOMPARE(secretIn(log), QByteArray());
    const QByteArray package = "http://" + updateHost.toLatin1() + upgradePath.toLatin1();
    for (const QByteArray &line :
         {"Version request to http://" + updateHost.toLatin1() + servlet.toLatin1() + "?domain=",
          "Downloading " + package,
          "Download of http://" + filesHost.toLatin1() + "/package.zip ended",
          "Signature of " + package + " does not verify", "Download of " + package + " made no"})
        QVERIFY2(log.contains(line), line.constData());
}

void TestUpdateLogAddresses::replyWithoutPlainPackage()
{
    startCheck("3.2.x");
    QTRY_COMPARE(m_finished, 1);
    const QByteArray log = fileContent(logPath());
    QCOMPARE(secretIn(log), QByteArray());
    QVERIFY2(log.contains("no plain package name: 3.2.x, http://files.example/upgrade.zip, "
                          "http://files.example/setup.exe"),
             log.constData());
}

QTEST_MAIN(TestUpdateLogAddresses)
#include "tst_updatelogaddresses.moc"
