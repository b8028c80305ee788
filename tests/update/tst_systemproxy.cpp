#include "httpfake.h"
#include "messagelog.h"

#include "update/systemproxy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

class TestSystemProxy final : public QObject
{
    Q_OBJECT

private slots:
    void answerWithinTheLimit_data();
    void answerWithinTheLimit();
    void preparedLookupServesTheNextRequest();
    void proxyAskingForCredentialsFailsWithALine();
};

void TestSystemProxy::answerWithinTheLimit_data()
{
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("type");
    QTest::newRow("system answers") << true << int(QNetworkProxy::HttpProxy);
    QTest::newRow("system stays silent") << false << int(QNetworkProxy::NoProxy);
}

// The lookup runs on a thread of its own; a lookup that does not end in time leaves the request
// direct, and the caller is not held up beyond the limit.
void TestSystemProxy::answerWithinTheLimit()
{
    QFETCH(bool, answers);
    QFETCH(int, type);
    auto release = std::make_shared<std::promise<void>>();
    auto lookupThread = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> lookedUpOn = lookupThread->get_future();
    SystemProxyFactory factory(
        [answers, lookupThread, released = release->get_future().share()](
            const QNetworkProxyQuery &) {
            lookupThread->set_value(std::this_thread::get_id());
            if (!answers)
                released.wait();
            return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy, "proxy", 3128)};
        },
        std::chrono::milliseconds(answers ? 60000 : 50));

    const QList<QNetworkProxy> proxies =
        factory.queryProxy(QNetworkProxyQuery(QUrl("http://update.tova.example/")));
    release->set_value();
    QCOMPARE(proxies.size(), 1);
    QCOMPARE(int(proxies.first().type()), type);
    QVERIFY(lookedUpOn.get() != std::this_thread::get_id());
}

// The lookup made ahead is the one the first request of its host takes, even while it still
// runs; the next request looks up again, as the system's answer may have changed.
void TestSystemProxy::preparedLookupServesTheNextRequest()
{
    std::atomic<int> lookups{0};
    SystemProxyFactory factory(
        [&lookups](const QNetworkProxyQuery &query) {
            const int port = 3000 + ++lookups;
            return QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::HttpProxy,
                                                      query.url().host(), quint16(port))};
        },
        std::chrono::milliseconds(60000));
    factory.prepare(QUrl("http://update.tova.example/tovaversion"));
    const QNetworkProxyQuery query(QUrl("http://update.tova.example/tovadownload/x.zip"));
    QCOMPARE(factory.queryProxy(query).first().port(), 3001);
    QCOMPARE(lookups.load(), 1);
    QCOMPARE(factory.queryProxy(query).first().port(), 3002);
    // Kept for its own host only: another host looks up for itself.
    factory.prepare(QUrl("http://update.tova.example/"));
    QTRY_COMPARE(lookups.load(), 3);
    const QList<QNetworkProxy> other =
        factory.queryProxy(QNetworkProxyQuery(QUrl("http://mail.tova.example/x.zip")));
    QCOMPARE(other.first().hostName(), QString("mail.tova.example"));
    QCOMPARE(other.first().port(), 3004);
    QCOMPARE(factory.queryProxy(query).first().port(), 3003);
    QCOMPARE(lookups.load(), 4);
}

// A proxy that wants a password, here the loopback fake as the desk's proxy answering 407 with
// Basic: no logon answers it, the request fails, and the log names the proxy.
void TestSystemProxy::proxyAskingForCredentialsFailsWithALine()
{
    HttpFake proxy;
    QVERIFY(proxy.isListening());
    HttpFake::Answer challenge;
    challenge.status = 407;
    challenge.headers = {{"Proxy-Authenticate", "Basic realm=\"corp\""}};
    proxy.setAnswer("update.tova.example", "/tovaversion", challenge);
    qputenv("http_proxy", proxy.proxyAddress());

    const MessageLog log;
    QNetworkAccessManager manager;
    SystemProxy::use(manager);
    QNetworkReply *reply =
        manager.get(QNetworkRequest(QUrl("http://update.tova.example/tovaversion")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->error(), QNetworkReply::ProxyAuthenticationRequiredError);
    QCOMPARE(proxy.count("update.tova.example", "/tovaversion"), 1);
    const QString line = QStringLiteral("Proxy 127.0.0.1:%1 asks for credentials (realm \"corp\")")
                             .arg(proxy.port());
    QVERIFY2(log.messages().join('\n').contains(line), qPrintable(log.messages().join('\n')));
    delete reply;
}

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
