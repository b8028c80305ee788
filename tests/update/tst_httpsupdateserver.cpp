/*
 * Runs CheckUpdate against a local TLS server whose certificate comes from a generated authority,
 * first while that authority is unknown and then after it is added. The server counts the login
 * requests it can read, so a refused certificate shows as zero and an accepted one as one. The
 * rows depend on their order: the second changes the default TLS configuration of the whole
 * process, and nothing changes it back.
 */
#include "messagelog.h"
#include "sandbox.h"
#include "testcertificate.h"

#include "launcherstate.h"
#include "update/checkupdate.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

// An update server reached over https: its certificate must verify, and an error is never
// waved through.
class TestHttpsUpdateServer final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void certificateDecides_data();
    void certificateDecides();

private:
    Sandbox m_sandbox;
    // Built from the sandbox's root, so m_sandbox must stay declared above it: members are
    // initialised in declaration order.
    TestCertificate m_certificate{m_sandbox.root()};
    QSslServer m_server;
    int m_requests = 0;
};

void TestHttpsUpdateServer::initTestCase()
{
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
    m_sandbox.enter();
    QVERIFY2(m_certificate.generate(), qPrintable(m_certificate.errorString()));
    QFile certificate(m_certificate.certificateFile());
    QFile key(m_certificate.keyFile());
    QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certificate.readAll()));
    // The key file must hold an elliptic curve key, since QSslKey is told the algorithm and does
    // not find it out.
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    m_server.setSslConfiguration(configuration);
    QVERIFY(m_server.listen(QHostAddress::LocalHost));
    // Every request that gets through the handshake is answered: the client may log in.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        connect(socket, &QIODevice::readyRead, socket, [this, socket] {
            // Each read discards what it took, so only the piece ending with this text counts as
            // the complete request.
            if (!socket->readAll().endsWith("specialType=win"))
                return;
            ++m_requests;
            const QByteArray reply = R"({"errorMsg":"OK","minVersion":"2.0","maxVersion":"9.0",)"
                                     R"("recommendVersion":"3.0","upgradeFileUrl":"a.zip"})";
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(reply.size())
                          + "\r\nConnection: close\r\n\r\n" + reply);
            socket->disconnectFromHost();
        });
    });
    // The port is known only once listen() has succeeded, so the deployment is written after it.
    m_sandbox.writeDeployment(
        {{"launcher",
          {{"updateServerUrl", QStringLiteral("https://localhost:%1").arg(m_server.serverPort())}}}});
    LauncherState::clientVersion = QStringLiteral("3.0.0");
}

void TestHttpsUpdateServer::certificateDecides_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("unknown authority: refused") << false;
    QTest::newRow("trusted authority: answered") << true;
}

void TestHttpsUpdateServer::certificateDecides()
{
    QFETCH(bool, trusted);
    if (trusted) {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(m_certificate.caCertificates());
        QSslConfiguration::setDefaultConfiguration(configuration);
    }
    // All rows share this object and its counter.
    m_requests = 0;
    const MessageLog log;
    QWidget loginWindow;
    auto *check = new CheckUpdate(QStringLiteral("acme.example"), true, &loginWindow);
    QSignalSpy finished(check, &CheckUpdate::checkFinish);
    QVERIFY(finished.wait(10000));
    // Both rows expect false here, so the request count and the logged message below are what tell
    // them apart.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(m_requests, trusted ? 1 : 0);
    QCOMPARE(log.messages().contains(QStringLiteral("Fail to connect server!")), !trusted);
}

QTEST_MAIN(TestHttpsUpdateServer)
#include "tst_httpsupdateserver.moc"
