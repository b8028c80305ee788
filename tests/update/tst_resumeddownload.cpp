#include "cuttingproxy.h"
#include "nginxserver.h"
#include "sandbox.h"
#include "update/downloadmanager.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

// A package download broken off at about 60 % by the network, against the real nginx: the next
// request asks only for the rest, guarded by the ETag of the first answer, so the file arrives
// whole for about one package's worth of bytes; a package changed on the server meanwhile is
// sent whole and the file starts over.
namespace {

constexpr qint64 packageSize = 4 * 1024 * 1024;
constexpr qint64 cutAt = packageSize * 6 / 10;
constexpr qint64 headRoom = 4096; // answer heads on top of the bodies
// What had reached the client but still waited in its reply buffer (1 MiB) when the connection
// broke goes with the connection and is asked for again; a slow client (sanitizers) loses more.
constexpr qint64 lostWithConnection = 1024 * 1024 + headRoom;
const QString packageName = QStringLiteral("OrraTovaUpgrade3.2.10.zip");

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.generate() & 0xFF);
    return bytes;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    const QRegularExpression line(QStringLiteral("\r\n%1: *([^\r]*)\r\n")
                                      .arg(QString::fromLatin1(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    return line.match(QString::fromLatin1(head)).captured(1).toLatin1();
}

bool writePackage(const QString &path, const QByteArray &content, const QDateTime &modified)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    return file.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

class TestResumedDownload final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goesOnWhereTheCutFell_data();
    void goesOnWhereTheCutFell();

private:
    QString savePath() const { return m_sandbox.temp() + "/" + packageName + ".tmp"; }

    Sandbox m_sandbox;
    NginxServer m_nginx;
};

void TestResumedDownload::initTestCase()
{
    m_sandbox.enter();
    qunsetenv("http_proxy"); // straight to the relay on loopback
    QVERIFY2(m_nginx.start(), qPrintable(m_nginx.errorString()));
}

void TestResumedDownload::goesOnWhereTheCutFell_data()
{
    QTest::addColumn<bool>("changedMeanwhile");
    QTest::addColumn<QByteArray>("secondStatus");
    // What the relay passed on, heads included: what reached the client before the cut and
    // was lost in its buffers counts as well.
    QTest::addColumn<qint64>("leastTransfer");
    QTest::addColumn<qint64>("mostTransfer");

    QTest::newRow("same package: the rest")
        << false << QByteArray("206") << packageSize << packageSize + lostWithConnection;
    QTest::newRow("new ETag: starts over")
        << true << QByteArray("200") << cutAt + packageSize << cutAt + packageSize + headRoom;
}

void TestResumedDownload::goesOnWhereTheCutFell()
{
    QFETCH(bool, changedMeanwhile);
    QFETCH(QByteArray, secondStatus);
    QFETCH(qint64, leastTransfer);
    QFETCH(qint64, mostTransfer);
    const QString served = m_nginx.documentRoot() + "/" + packageName;
    const QDateTime published = QDateTime::currentDateTime().addSecs(-3600);
    const QByteArray first = randomBytes(packageSize, 1);
    const QByteArray second = randomBytes(packageSize, 2); // same size: only the date differs
    QVERIFY(writePackage(served, first, published));
    CuttingProxy proxy(m_nginx.port());
    QVERIFY(proxy.isListening());
    proxy.cutFirstAnswerAfter(cutAt);
    if (changedMeanwhile) {
        connect(&proxy, &CuttingProxy::cut, this, [&] {
            QVERIFY(writePackage(served, second, published.addSecs(60)));
        });
    }

    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QVERIFY(downloader.download(
        QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(proxy.port()).arg(packageName)),
        savePath()));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(contentOf(savePath()) == (changedMeanwhile ? second : first));

    const QList<QByteArray> requests = proxy.requests();
    const QList<QByteArray> heads = proxy.answerHeads();
    QCOMPARE(requests.size(), 2);
    QVERIFY(heads.at(0).startsWith("HTTP/1.1 200"));
    QVERIFY(!headerOf(requests.at(0), "Range").size());
    const QByteArray range = headerOf(requests.at(1), "Range");
    QVERIFY2(range.startsWith("bytes="), requests.at(1).constData());
    const qint64 offset = range.mid(6).chopped(1).toLongLong();
    // The rest from where the file ends: what had arrived when the relay cut, about 60 %.
    QVERIFY2(offset > cutAt - lostWithConnection && offset < cutAt, range.constData());
    QCOMPARE(range.right(1), "-");
    QCOMPARE(headerOf(requests.at(1), "If-Range"), headerOf(heads.at(0), "ETag"));
    QVERIFY(heads.at(1).startsWith("HTTP/1.1 " + secondStatus));
    if (secondStatus == "206") {
        QCOMPARE(headerOf(heads.at(1), "Content-Range"),
                 "bytes " + QByteArray::number(offset) + "-" + QByteArray::number(packageSize - 1)
                     + "/" + QByteArray::number(packageSize));
    }
    QVERIFY2(proxy.bytesToClients() >= leastTransfer && proxy.bytesToClients() <= mostTransfer,
             qPrintable(QString::number(proxy.bytesToClients())));
}

QTEST_GUILESS_MAIN(TestResumedDownload)
#include "tst_resumeddownload.moc"
