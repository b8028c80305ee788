#include "cuttingproxy.h"
#include "filecontent.h"
#include "nginxserver.h"
#include "randombytes.h"
#include "sandbox.h"
#include "update/downloadmanager.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

#include <pwd.h>
#include <unistd.h>

// The package host as shipped in tools/packagehost/nginx.conf, on loopback ports: the origin and
// a site cache in front of it. Twenty launchers downloading one package at once make the origin
// send each slice of it once, and a download broken off goes on from the cache's copy.
namespace {

constexpr int launchers = 20;
constexpr qint64 sliceSize = 1024 * 1024; // "slice 1m"
constexpr qint64 packageSize = 5 * sliceSize + 12345; // six slices, the last one short
constexpr int slices = int((packageSize + sliceSize - 1) / sliceSize);

struct OriginRequest
{
    QString path;
    int status = 0;
    qint64 bodyBytes = 0;
    QString range;
};

// The shipped file with loopback ports in place of its own, and workers of this test's user, who
// may enter its folders. Each text replaced must be there exactly once, so that the test fails
// rather than drift from the file.
QByteArray configurationFor(quint16 originPort, quint16 cachePort, QString &error)
{
    const passwd *account = getpwuid(geteuid());
    if (!account) {
        error = QStringLiteral("this test's user has no name");
        return {};
    }
    QByteArray configuration = fileContent(qEnvironmentVariable("TOVA_SOURCE_DIR")
                                           + QStringLiteral("/tools/packagehost/nginx.conf"));
    const QList<QPair<QByteArray, QByteArray>> replacements{
        {"user www-data;", "user " + QByteArray(account->pw_name) + ';'},
        {"listen 8081;", "listen 127.0.0.1:" + QByteArray::number(originPort) + ';'},
        {"server 127.0.0.1:8081;", "server 127.0.0.1:" + QByteArray::number(originPort) + ';'},
        {"listen 8080;", "listen 127.0.0.1:" + QByteArray::number(cachePort) + ';'}};
    for (const auto &[text, replacement] : replacements) {
        if (configuration.count(text) != 1) {
            error = QStringLiteral("the configuration holds \"%1\" %2 times")
                        .arg(QString::fromLatin1(text))
                        .arg(configuration.count(text));
            return {};
        }
        configuration.replace(text, replacement);
    }
    return configuration;
}

QByteArray headerOf(const QByteArray &head, const QByteArray &name)
{
    const QRegularExpression line(QStringLiteral("\r\n%1: *([^\r]*)\r\n")
                                      .arg(QString::fromLatin1(name)),
                                  QRegularExpression::CaseInsensitiveOption);
    return line.match(QString::fromLatin1(head)).captured(1).toLatin1();
}

QString sliceRange(int slice)
{
    return QStringLiteral("bytes=%1-%2").arg(slice * sliceSize).arg((slice + 1) * sliceSize - 1);
}

} // namespace

class TestPackageHostCache final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launchersAtOncePullEachSliceOnce();
    void resumedDownloadComesFromTheCache();

private:
    QUrl cacheAddress(const QString &path) const;
    QString publish(const QString &name, quint32 seed);
    QList<OriginRequest> originRequests(const QString &path) const;

    Sandbox m_sandbox;
    NginxServer m_nginx;
    quint16 m_cachePort = 0;
};

void TestPackageHostCache::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("nginx")).isEmpty())
        QSKIP("nginx is not installed (scripts/install-deps.sh installs it)");
    m_sandbox.enter();
    qunsetenv("http_proxy"); // straight to the site cache on loopback
    const quint16 originPort = NginxServer::freeLoopbackPort();
    m_cachePort = NginxServer::freeLoopbackPort();
    QVERIFY(originPort != m_cachePort);
    QString error;
    const QByteArray configuration = configurationFor(originPort, m_cachePort, error);
    QVERIFY2(!configuration.isEmpty(), qPrintable(error));
    for (const char *folder : {"logs", "temp", "cache", "packages/tovadownload"})
        QVERIFY(QDir(m_nginx.folder()).mkpath(QString::fromLatin1(folder)));
    QVERIFY2(m_nginx.start(configuration, m_cachePort), qPrintable(m_nginx.errorString()));
}

QUrl TestPackageHostCache::cacheAddress(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_cachePort).arg(path));
}

// Puts a package of packageSize bytes on the origin; returns its path on the host.
QString TestPackageHostCache::publish(const QString &name, quint32 seed)
{
    const QString path = QStringLiteral("/tovadownload/") + name;
    return writeFileContent(m_nginx.folder() + QStringLiteral("/packages") + path,
                            randomBytes(packageSize, seed))
               ? path
               : QString();
}

// What the origin answered for path, from its access log.
QList<OriginRequest> TestPackageHostCache::originRequests(const QString &path) const
{
    static const QRegularExpression line(
        QStringLiteral("\"GET (\\S+) HTTP/1\\.1\" (\\d+) (\\d+) range=\"([^\"]*)\""));
    QList<OriginRequest> requests;
    const QList<QByteArray> lines =
        fileContent(m_nginx.folder() + QStringLiteral("/logs/origin.log")).split('\n');
    for (const QByteArray &text : lines) {
        const QRegularExpressionMatch match = line.match(QString::fromLatin1(text));
        if (match.hasMatch() && match.captured(1) == path) {
            requests.append({match.captured(1), match.captured(2).toInt(),
                             match.captured(3).toLongLong(), match.captured(4)});
        }
    }
    return requests;
}

void TestPackageHostCache::launchersAtOncePullEachSliceOnce()
{
    const QString path = publish(QStringLiteral("OrraTovaUpgrade3.2.10.zip"), 1);
    QVERIFY(!path.isEmpty());
    const QByteArray package = fileContent(m_nginx.folder() + QStringLiteral("/packages") + path);

    std::vector<std::unique_ptr<DownloadManager>> downloaders;
    int succeeded = 0;
    int failed = 0;
    for (int launcher = 0; launcher < launchers; ++launcher) {
        downloaders.push_back(std::make_unique<DownloadManager>(nullptr));
        connect(downloaders.back().get(), &DownloadManager::finished, this,
                [&](bool success) { ++(success ? succeeded : failed); });
        QVERIFY(downloaders.back()->download(
            cacheAddress(path),
            QDir::tempPath() + QStringLiteral("/launcher%1.zip.tmp").arg(launcher)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(succeeded + failed, launchers, 60000);
    QCOMPARE(failed, 0);
    for (const auto &downloader : downloaders)
        QVERIFY(fileContent(downloader->fileName()) == package);

    // Each slice came from the origin once, and together they are the package once.
    const QList<OriginRequest> requests = originRequests(path);
    QStringList ranges;
    qint64 bytes = 0;
    for (const OriginRequest &request : requests) {
        QCOMPARE(request.status, 206);
        ranges.append(request.range);
        bytes += request.bodyBytes;
    }
    ranges.sort();
    QStringList expected;
    for (int slice = 0; slice < slices; ++slice)
        expected.append(sliceRange(slice));
    expected.sort();
    QCOMPARE(ranges, expected);
    QCOMPARE(bytes, packageSize);
}

void TestPackageHostCache::resumedDownloadComesFromTheCache()
{
    const QString path = publish(QStringLiteral("OrraTovaSetUp3.2.10.exe"), 2);
    QVERIFY(!path.isEmpty());
    const QByteArray package = fileContent(m_nginx.folder() + QStringLiteral("/packages") + path);
    const QString savePath = QDir::tempPath() + QStringLiteral("/OrraTovaSetUp3.2.10.exe.tmp");
    {
        // Another desk of the site fetched the package before.
        DownloadManager first(nullptr);
        QSignalSpy finished(&first, &DownloadManager::finished);
        QVERIFY(first.download(cacheAddress(path), savePath));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), true);
    }
    const qsizetype originBefore = originRequests(path).size();
    QCOMPARE(originBefore, slices);

    // This desk's transfer breaks off at 60 %; it asks the cache for the rest.
    CuttingProxy network(m_cachePort);
    QVERIFY(network.isListening());
    network.cutFirstAnswerAfter(packageSize * 6 / 10);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QVERIFY(downloader.download(
        QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(network.port()).arg(path)), savePath));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(fileContent(savePath) == package);

    const QList<QByteArray> heads = network.answerHeads();
    QCOMPARE(heads.size(), 2);
    QVERIFY2(heads.at(0).startsWith("HTTP/1.1 200"), heads.at(0).constData());
    QCOMPARE(headerOf(heads.at(0), "Cache-Control"), "public, max-age=31536000, immutable");
    const QByteArray etag = headerOf(heads.at(0), "ETag");
    QVERIFY2(etag.startsWith('"') && etag.endsWith('"'), etag.constData()); // strong: no W/
    QCOMPARE(headerOf(network.requests().at(1), "If-Range"), etag);
    QVERIFY(headerOf(network.requests().at(1), "Range").startsWith("bytes="));
    QVERIFY2(heads.at(1).startsWith("HTTP/1.1 206"), heads.at(1).constData());
    QCOMPARE(headerOf(heads.at(1), "X-Cache-Status"), "HIT");
    QCOMPARE(originRequests(path).size(), originBefore);
}

QTEST_GUILESS_MAIN(TestPackageHostCache)
#include "tst_packagehostcache.moc"
