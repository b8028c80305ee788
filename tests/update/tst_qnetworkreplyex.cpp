/*
 * Checks that QNetworkReplyEx reports finished() once: with the reply's own result if the answer
 * comes inside the limit, with a timeout error if the server stays silent. wrap() sends a request
 * to the fake server and records in an Outcome what a receiver can read during the signal. That
 * Outcome is held by reference and must outlive the wrapper.
 */
#include "httpfake.h"
#include "update/qnetworkreplyex.h"

#include <QNetworkAccessManager>
#include <QtTest>

namespace {
// What a receiver of finished() sees, read inside the signal as the real receiver does.
struct Outcome
{
    // A count and not a flag, so that a second signal would show.
    int finishedCount = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QNetworkReply::NetworkError replyError = QNetworkReply::NoError;
    QByteArray body;
};
} // namespace

class TestQNetworkReplyEx final : public QObject
{
    Q_OBJECT

private slots:
    void ownResultInsideLimit_data();
    void ownResultInsideLimit();
    void silentServerTimesOut();

private:
    QNetworkReplyEx *wrap(const QString &path, int limitMs, Outcome &outcome);

    HttpFake m_fake;
    QNetworkAccessManager m_manager;
};

// The wrapper deletes itself after finished(), so callers that look at it later keep it in a
// QPointer.
QNetworkReplyEx *TestQNetworkReplyEx::wrap(const QString &path, int limitMs, Outcome &outcome)
{
    QNetworkReply *reply = m_manager.get(QNetworkRequest(m_fake.url(path)));
    auto *wrapper = new QNetworkReplyEx(reply, limitMs);
    connect(wrapper, &QNetworkReplyEx::finished, this, [wrapper, reply, &outcome] {
        ++outcome.finishedCount;
        outcome.error = wrapper->error();
        outcome.replyError = reply->error();
        if (reply->isOpen()) // an aborted reply is closed
            outcome.body = wrapper->readAll();
        // The wrapper is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        wrapper->deleteLater();
    });
    return wrapper;
}

void TestQNetworkReplyEx::ownResultInsideLimit_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("error");

    QTest::newRow("ok") << 200 << int(QNetworkReply::NoError);
    QTest::newRow("not found") << 404 << int(QNetworkReply::ContentNotFoundError);
}

void TestQNetworkReplyEx::ownResultInsideLimit()
{
    QFETCH(int, status);
    QFETCH(int, error);

    m_fake.setAnswer("127.0.0.1", "/answer",
                     HttpFake::Answer{status, "body", {}, false, false, 50});
    Outcome outcome;
    const QPointer<QNetworkReplyEx> wrapper = wrap("/answer", 400, outcome);
    QTRY_COMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QNetworkReply::NetworkError(error));
    // The 404 row expects the body too: an error status must not cost the receiver the content.
    QCOMPARE(outcome.body, QByteArray("body"));

    // A later request running past the first one's limit: the first timer must not fire again.
    m_fake.setAnswer("127.0.0.1", "/silent", HttpFake::Answer{200, {}, {}, false, true});
    Outcome later;
    wrap("/silent", 800, later);
    QTRY_COMPARE_WITH_TIMEOUT(later.finishedCount, 1, 5000);
    QCOMPARE(outcome.finishedCount, 1);
    QVERIFY(wrapper.isNull());
}

void TestQNetworkReplyEx::silentServerTimesOut()
{
    m_fake.setAnswer("127.0.0.1", "/silent", HttpFake::Answer{200, {}, {}, false, true});
    Outcome outcome;
    const QPointer<QNetworkReplyEx> wrapper = wrap("/silent", 200, outcome);
    QTRY_COMPARE(outcome.finishedCount, 1);
    QCOMPARE(outcome.error, QNetworkReply::TimeoutError);
    // The two errors differ on purpose: the reply underneath was aborted, while the wrapper names
    // the time limit as the cause.
    QCOMPARE(outcome.replyError, QNetworkReply::OperationCanceledError);
    QTRY_VERIFY(wrapper.isNull());
    // Aborting makes a QNetworkReply emit its own finished(), which must not reach the receiver as
    // a second result.
    QCOMPARE(outcome.finishedCount, 1);
}

QTEST_GUILESS_MAIN(TestQNetworkReplyEx)
#include "tst_qnetworkreplyex.moc"
