/*
 * Drives DownloadManager against an HTTP server played by HttpFake and checks the saved file, the
 * signals and the requests that were sent. The usual path is to register an answer for a host and
 * path, put spies on the signals, call download(), and let the event loop run until finished
 * arrives with its success flag. Tests of resuming swap the registered answer once the first piece
 * has arrived, so the second request meets a different reply. The fake, the sandbox and the
 * download limits outlive a single test, so init() resets the limits, the fake and the save file
 * before each data row. The last few tests need no network: they check the rate arithmetic and its
 * text directly.
 */
#include "filecontent.h"
#include "httpfake.h"
#include "messagelog.h"
#include "sandbox.h"
#include "update/downloadmanager.h"
#include "update/transferrate.h"

#include <QStorageInfo>
#include <QtTest>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Lets an Answer travel through QTest::addColumn and QFETCH, which store values by metatype. The
// macro has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(HttpFake::Answer)

namespace {
const QString host = QStringLiteral("files.tova.example");

// The letters repeat every 26 bytes, so content that is shifted or joined at the wrong offset
// shows up in a comparison. Offset 1000, where the resumed transfers continue, holds 'm', since
// 1000 % 26 is 12.
QByteArray pattern(qsizetype size)
{
    // The buffer starts uninitialised because the loop below writes every byte of it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// Each hop: path -> location, relative or absolute.
using Hops = QList<QPair<QString, QByteArray>>;
} // namespace

// Qt Test runs the private slots as tests, except initTestCase(), which runs once at the start,
// and init(), which runs before each test and each of its rows. A slot ending in _data fills the
// table for the slot of the same name without the suffix, so the two must be renamed together.
class TestDownloadManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void bodyLandsInSaveFile_data();
    void bodyLandsInSaveFile();
    void failureLeavesNoFile_data();
    void failureLeavesNoFile();
    void progressOnlyAboveOneMebibyte_data();
    void progressOnlyAboveOneMebibyte();
    void everyArrivalIsReported();
    void redirects_data();
    void redirects();
    void unopenableSaveFileSendsNothing();
    void saveFileIsMadeAfreshForTheUserAlone();
    void fullDiskFailsTheDownload();
    void stalledTransferAsksForTheRest_data();
    void stalledTransferAsksForTheRest();
    void pushBackEndsTheAttempt_data();
    void pushBackEndsTheAttempt();
    void boundedBody_data();
    void boundedBody();
    void boundCoversResumedRequests_data();
    void boundCoversResumedRequests();
    void rateText_data();
    void rateText();
    void rateWithoutElapsedTime();
    void paceAgainstTheFloor_data();
    void paceAgainstTheFloor();

private:
    QString savePath() const { return m_sandbox.temp() + QStringLiteral("/package.zip.tmp"); }
    // Plain http matters here: the http_proxy variable set in initTestCase() covers that scheme,
    // and it is what leads these made-up host names to the fake.
    QUrl address(const QString &path) const { return QUrl("http://" + host + path); }

    Sandbox m_sandbox;
    // One fake serves all the tests. Since init() clears it, the request counts checked below are
    // those of a single row.
    HttpFake m_fake;
};

void TestDownloadManager::initTestCase()
{
    // A failure in initTestCase() ends the whole run, which spares every later test a wait for a
    // server that is not there.
    QVERIFY(m_fake.isListening());
    m_sandbox.enter();
    // The downloader takes the system's proxy settings, as enterprise networks need; the fake
    // plays every host through that door.
    qputenv("http_proxy", m_fake.proxyAddress());
}

void TestDownloadManager::init()
{
    // The limits are static, shared by all downloaders, so a bound set by one row would otherwise
    // still hold in the next. An empty initialiser restores the defaults.
    DownloadManager::setLimits({});
    m_fake.clear();
    // A file left by the row before would spoil the checks that a failed download leaves none.
    QFile::remove(savePath());
}

void TestDownloadManager::bodyLandsInSaveFile_data()
{
    QTest::addColumn<HttpFake::Answer>("answer");
    QTest::addColumn<QByteArray>("oldContent");

    // The rows differ in how the same body travels: with a length, chunked without one, or in
    // pieces. In the trickled row 50000 is the piece size, so the 300000 bytes come in six pieces.
    const QByteArray body = pattern(300000);
    QTest::newRow("with length") << HttpFake::Answer{200, body} << QByteArray();
    QTest::newRow("chunked, no length") << HttpFake::Answer{200, body, {}, true} << QByteArray();
    QTest::newRow("trickled") << HttpFake::Answer{200, body, {}, true, false, 0, 50000, 10}
                              << QByteArray();
    // The new body has 3 bytes and the old file 24, so writing over the old content without
    // truncating it would leave a visible tail.
    QTest::newRow("longer old file overwritten")
        << HttpFake::Answer{200, "new"} << QByteArray("old content, much longer");
    // Success with no data must still leave a file, and an empty one: the old three bytes may not
    // survive.
    QTest::newRow("empty body") << HttpFake::Answer{200, {}} << QByteArray("old");
}

void TestDownloadManager::bodyLandsInSaveFile()
{
    QFETCH(HttpFake::Answer, answer);
    QFETCH(QByteArray, oldContent);

    if (!oldContent.isEmpty()) {
        QFile old(savePath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldContent);
    }
    m_fake.setAnswer(host, "/package.zip", answer);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QCOMPARE(downloader.fileName(), savePath());
    // The download is still running when download() returns; its end comes later, from the event
    // loop. QSignalSpy::wait() depends on that, since it only notices signals emitted while it
    // waits.
    QVERIFY(downloader.isRunning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(fileContent(savePath()), answer.body);
    QVERIFY(!downloader.isRunning());
    // A single request shows that a plain success is neither retried nor resumed, and the proxied
    // flag below that it took the way through the proxy.
    QCOMPARE(m_fake.count(host, "/package.zip"), 1);
    QVERIFY(m_fake.requests().first().proxied);
}

void TestDownloadManager::failureLeavesNoFile_data()
{
    QTest::addColumn<HttpFake::Answer>("answer");
    QTest::addColumn<bool>("abort");

    QTest::newRow("404") << HttpFake::Answer{404, "not here"} << false;
    QTest::newRow("500") << HttpFake::Answer{500, "broken"} << false;
    // The body is cut into 100 pieces of 1000 bytes with a pause between them, so the abort after
    // the first arrival falls well inside the transfer.
    QTest::newRow("aborted mid-body")
        << HttpFake::Answer{200, pattern(100000), {}, false, false, 0, 1000, 20} << true;
}

void TestDownloadManager::failureLeavesNoFile()
{
    QFETCH(HttpFake::Answer, answer);
    QFETCH(bool, abort);

    // The file exists before the download starts, so its absence at the end means that it was
    // removed, not merely that none was made.
    QFile old(savePath());
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();
    m_fake.setAnswer(host, "/package.zip", answer);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy arrived(&downloader, &DownloadManager::dataArrived);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    if (abort) {
        // Waiting for data first makes sure the abort meets a transfer that has already received
        // part of its body.
        QVERIFY(arrived.wait());
        downloader.abortDownload();
    } else {
        QVERIFY(finished.wait());
    }
    // In the abort case nothing has waited for finished, so this also requires abortDownload() to
    // emit it before returning, and just once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFile::exists(savePath()));
}

void TestDownloadManager::progressOnlyAboveOneMebibyte_data()
{
    QTest::addColumn<HttpFake::Answer>("answer");
    QTest::addColumn<bool>("reported");

    // The bound is exclusive: 1048576 bytes stay silent and 1048577 are reported. The third row is
    // twice as large but announces no length, and without a known total there is no progress to
    // report.
    QTest::newRow("exactly 1 MiB") << HttpFake::Answer{200, pattern(1048576)} << false;
    QTest::newRow("1 MiB and a byte") << HttpFake::Answer{200, pattern(1048577)} << true;
    QTest::newRow("2 MiB without length, in pieces")
        << HttpFake::Answer{200, pattern(2097152), {}, true, false, 0, 262144, 100} << false;
}

void TestDownloadManager::progressOnlyAboveOneMebibyte()
{
    QFETCH(HttpFake::Answer, answer);
    QFETCH(bool, reported);

    m_fake.setAnswer(host, "/package.zip", answer);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy progress(&downloader, &DownloadManager::progress);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(!progress.isEmpty(), reported);
    if (!reported)
        return;
    // The last report must show the transfer complete, with received and total both equal to the
    // body size. Its third argument is the speed as text, of which only the form can be checked,
    // as the value depends on the machine.
    const QList<QVariant> last = progress.last();
    QCOMPARE(last.at(0).toLongLong(), answer.body.size());
    QCOMPARE(last.at(1).toLongLong(), answer.body.size());
    const QRegularExpression speed(QStringLiteral("^\\d+\\.\\d (bytes/sec|kB/s|MB/s)$"));
    QVERIFY2(speed.match(last.at(2).toString()).hasMatch(), qPrintable(last.at(2).toString()));
}

void TestDownloadManager::everyArrivalIsReported()
{
    // A small body without length never reports progress, but each piece still shows that the
    // transfer is alive.
    m_fake.setAnswer(host, "/package.zip",
                     HttpFake::Answer{200, pattern(5000), {}, true, false, 0, 1000, 10});
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy arrived(&downloader, &DownloadManager::dataArrived);
    QSignalSpy progress(&downloader, &DownloadManager::progress);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(finished.wait());
    // The body is sent as five pieces, but the network may merge some of them on the way, so the
    // test asks for at least two arrivals and not for exactly five.
    QVERIFY2(arrived.count() >= 2, qPrintable(QString::number(arrived.count())));
    QVERIFY(progress.isEmpty());
}

void TestDownloadManager::redirects_data()
{
    QTest::addColumn<Hops>("hops");
    QTest::addColumn<bool>("success");

    const QByteArray otherHost = "http://mirror.tova.example";
    QTest::newRow("relative to root") << Hops{{"/package.zip", "/real/package.zip"}} << true;
    QTest::newRow("relative to folder")
        << Hops{{"/package.zip", "real/package.zip"}} << true;
    QTest::newRow("absolute, other host")
        << Hops{{"/package.zip", otherHost + "/real/package.zip"}} << true;
    // Builds a chain as long as the limit allows: /package.zip leads to /hop1, that to /hop2, and
    // so on until /hop4 leads to the real file. The loop names the first path /hop0 and the last
    // target /hop5, which the two lines after it replace.
    Hops five;
    for (int hop = 0; hop < DownloadManager::maxRedirects; ++hop)
        five.append(qMakePair(QStringLiteral("/hop%1").arg(hop),
                              "/hop" + QByteArray::number(hop + 1)));
    five.first().first = "/package.zip";
    five.last().second = "/real/package.zip";
    QTest::newRow("five hops") << five << true;
    // One hop more than allowed: /hop4 now leads to /hop5, and that to the real file. The literal
    // /hop5 fits a maxRedirects of 5, so changing that constant means changing this row too.
    Hops six = five;
    six.last().second = "/hop5";
    six.append(qMakePair(QStringLiteral("/hop5"), QByteArray("/real/package.zip")));
    QTest::newRow("six hops") << six << false;
    // The two paths point at each other, so only the limit on redirects can end this download.
    QTest::newRow("loop") << Hops{{"/package.zip", "/again"}, {"/again", "/package.zip"}}
                          << false;
    // A redirect may not leave HTTP: a target on the local disk or on an FTP server fails the
    // download.
    QTest::newRow("to a file") << Hops{{"/package.zip", "file:///etc/hostname"}} << false;
    QTest::newRow("to ftp") << Hops{{"/package.zip", "ftp://files.tova.example/p.zip"}}
                            << false;
}

void TestDownloadManager::redirects()
{
    QFETCH(Hops, hops);
    QFETCH(bool, success);

    // The target is above 1 MiB: progress reporting must survive the small redirect bodies.
    const QByteArray body = pattern(1100000);
    for (const auto &hop : hops)
        m_fake.setAnswer(host, hop.first, HttpFake::redirectTo(hop.second));
    // The real file is offered in the failing rows as well, so the chain of six hops fails for its
    // length and not for want of a target. The mirror has its own entry because the fake looks up
    // answers by host and path.
    m_fake.setAnswer(host, "/real/package.zip", HttpFake::Answer{200, body});
    m_fake.setAnswer("mirror.tova.example", "/real/package.zip", HttpFake::Answer{200, body});
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy progress(&downloader, &DownloadManager::progress);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), success);
    // Covers both outcomes: a refused redirect must leave no file behind, just as an accepted one
    // must leave the target's content.
    QCOMPARE(QFile::exists(savePath()), success);
    if (!success)
        return;
    QCOMPARE(fileContent(savePath()), body);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toLongLong(), body.size());
}

void TestDownloadManager::unopenableSaveFileSendsNothing()
{
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    // The parent folder does not exist, so the save file can't be created and download() returns
    // false.
    QVERIFY(!downloader.download(address("/package.zip"),
                                 m_sandbox.temp() + QStringLiteral("/missing/folder/p.tmp")));
    QVERIFY(!downloader.isRunning());
    // Gives a queued signal the chance to arrive. The caller learns of this failure from the
    // return value alone, and a finished signal on top would report it twice.
    QCoreApplication::processEvents();
    QVERIFY(finished.isEmpty());
}

// A file lying under the save name, a link to someone's file say, is replaced by a new one of
// the user's alone, whatever the umask: what the package's check reads, no one else can write.
void TestDownloadManager::saveFileIsMadeAfreshForTheUserAlone()
{
    const QString elsewhere = m_sandbox.root() + QStringLiteral("/elsewhere");
    QFile other(elsewhere);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("another's file");
    other.close();
    // The digits give read and write to owner, user, group and others. If the downloader kept the
    // old file, the mode check at the end would find these wide rights instead of 0600.
    QVERIFY(QFile::setPermissions(elsewhere, QFileDevice::Permissions(0x6666)));
    // A hard link gives the same file a second name, so truncating or writing it in place through
    // the save path would change the content of elsewhere too. Both names must lie on one file
    // system for the link to succeed.
    QCOMPARE(::link(QFile::encodeName(elsewhere).constData(),
                    QFile::encodeName(savePath()).constData()),
             0);
    m_fake.setAnswer(host, "/package.zip", HttpFake::Answer{200, "the package"});
    // With an empty umask nothing strips rights from a new file, so the 0600 found below must come
    // from the downloader itself. The mask belongs to the whole process and is put back before the
    // first check that could leave the function.
    const mode_t oldMask = ::umask(0);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    const bool started = downloader.download(address("/package.zip"), savePath());
    ::umask(oldMask);
    QVERIFY(started);
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(fileContent(savePath()), "the package");
    QCOMPARE(fileContent(elsewhere), "another's file");
    struct stat saved;
    QCOMPARE(::stat(QFile::encodeName(savePath()).constData(), &saved), 0);
    QCOMPARE(saved.st_mode & 0777, mode_t(0600));
}

void TestDownloadManager::fullDiskFailsTheDownload()
{
    // A file size limit makes the disk refuse data as a full one would.
    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets the
    // write fail with an error, which is what the downloader has to handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit changes, so the process may raise it again without privileges. At 64 KiB
    // it stops the 1 MiB body after a sixteenth.
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);

    m_fake.setAnswer(host, "/package.zip", HttpFake::Answer{200, pattern(1024 * 1024)});
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    const bool ended = finished.wait();

    // The limit holds for every file this process writes, so it is lifted before the result is
    // judged: a failing check returns at once and would leave it in place for the tests that
    // follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(ended);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFile::exists(savePath()));
}

void TestDownloadManager::stalledTransferAsksForTheRest_data()
{
    QTest::addColumn<bool>("rangesOffered");
    QTest::addColumn<HttpFake::Answer>("second");
    QTest::addColumn<bool>("success");

    // A 200 in reply to the request for the rest means the whole file is being sent again, so the
    // 1000 bytes already saved must be dropped and not kept in front of it.
    const HttpFake::Answer anew{200, "the package as it is now"};
    QTest::newRow("200: the file starts over") << true << anew << true;
    // A partial reply is only usable if it continues the file. Here 1000 bytes are saved but the
    // range starts at 0, and appending it would corrupt the result.
    QTest::newRow("206 not where the file ends")
        << true << HttpFake::Answer{206, "xyz", {{"Content-Range", "bytes 0-2/100000"}}} << false;
    // The offset of 1000 is right, but the total is 99999 where the first reply announced 100000,
    // so the two pieces belong to different files.
    QTest::newRow("206 of another size")
        << true << HttpFake::Answer{206, "xyz", {{"Content-Range", "bytes 1000-1002/99999"}}}
        << false;
    QTest::newRow("HTTP error") << true << HttpFake::Answer{500, "broken"} << false;
    QTest::newRow("no ranges offered: no second request") << false << anew << false;
}

// The transfer stalls after its first piece; the watchdog's call asks for the rest at once.
void TestDownloadManager::stalledTransferAsksForTheRest()
{
    QFETCH(bool, rangesOffered);
    QFETCH(HttpFake::Answer, second);
    QFETCH(bool, success);
    // Sends 1000 of the 100000 bytes and then pauses for so long that the rest doesn't come during
    // the test. The ETag is what the second request later names in If-Range.
    HttpFake::Answer first{200, pattern(100000), {{"ETag", "\"v1\""}}, false, false, 0, 1000,
                           60000};
    if (rangesOffered)
        first.headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    m_fake.setAnswer(host, "/package.zip", first);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy arrived(&downloader, &DownloadManager::dataArrived);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(arrived.wait());
    // The answer is swapped only after the first piece has arrived, so the first request is
    // already being served and just the request for the rest meets the new one.
    m_fake.setAnswer(host, "/package.zip", second);

    // Without an offer of ranges resumeStalled() returns false and leaves the transfer running, so
    // it is up to the caller to end it. The test does so with abortDownload().
    QCOMPARE(downloader.resumeStalled(), rangesOffered);
    if (!rangesOffered) {
        QVERIFY(downloader.isRunning());
        downloader.abortDownload();
    }
    // In the aborted case finished has already been emitted, and QSignalSpy::wait() would wait for
    // another one in vain. Polling the count works for both cases.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), success);
    QCOMPARE(QFile::exists(savePath()), success);
    if (success)
        QCOMPARE(fileContent(savePath()), second.body);
    QCOMPARE(m_fake.count(host, "/package.zip"), rangesOffered ? 2 : 1);
    if (rangesOffered) {
        const HttpFake::Request resumed = m_fake.requests().last();
        // The range starts at the number of bytes already saved. If-Range carries the ETag of the
        // first reply, so that a server whose file has changed sends all of it instead of a piece
        // that doesn't fit.
        QCOMPARE(resumed.headers.value("range"), "bytes=1000-");
        QCOMPARE(resumed.headers.value("if-range"), "\"v1\"");
    }
}

void TestDownloadManager::pushBackEndsTheAttempt_data()
{
    QTest::addColumn<bool>("midTransfer"); // the answer comes to the request for the rest
    QTest::addColumn<HttpFake::Answer>("answer");
    QTest::addColumn<bool>("pushedBack");

    const HttpFake::Answer busy{503, "busy", {{"Retry-After", "120"}}};
    // Retry-After comes either as a number of seconds, as in the row above, or as an HTTP date,
    // and both forms must count as pushing back.
    const HttpFake::Answer rationing{429, "slow down",
                                     {{"Retry-After", "Wed, 16 Dec 2026 09:30:00 GMT"}}};
    QTest::newRow("503 with Retry-After") << false << busy << true;
    QTest::newRow("429 with Retry-After") << false << rationing << true;
    QTest::newRow("503 with Retry-After to the request for the rest") << true << busy << true;
    QTest::newRow("429 with Retry-After to the request for the rest") << true << rationing
                                                                      << true;
    // Neither the status nor the header is enough alone: a 503 without Retry-After and a 500 with
    // it both fail as ordinary errors, and wasPushedBack() stays false.
    QTest::newRow("503 alone: an ordinary failure")
        << false << HttpFake::Answer{503, "busy"} << false;
    QTest::newRow("Retry-After on another error: an ordinary failure")
        << false << HttpFake::Answer{500, "broken", {{"Retry-After", "120"}}} << false;
}

// A host that pushes back gets no further request from this download, not even on a stall.
void TestDownloadManager::pushBackEndsTheAttempt()
{
    QFETCH(bool, midTransfer);
    QFETCH(HttpFake::Answer, answer);
    QFETCH(bool, pushedBack);

    const HttpFake::Answer first{200, pattern(100000),
                                 {{"ETag", "\"v1\""}, {"Accept-Ranges", "bytes"}},
                                 false, false, 0, 1000, 60000};
    m_fake.setAnswer(host, "/package.zip", midTransfer ? first : answer);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy arrived(&downloader, &DownloadManager::dataArrived);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    if (midTransfer) {
        QVERIFY(arrived.wait());
        m_fake.setAnswer(host, "/package.zip", answer);
        // The stalled transfer does offer ranges, so the request for the rest is sent, and the
        // push back is the reply to it.
        QVERIFY(downloader.resumeStalled());
    }
    QVERIFY(finished.wait());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(downloader.wasPushedBack(), pushedBack);
    QVERIFY(!QFile::exists(savePath()));
    // After the end there is nothing left to resume. The short wait then gives a stray retry time
    // to reach the fake before its requests are counted.
    QVERIFY(!downloader.resumeStalled());
    QTest::qWait(200);
    QCOMPARE(m_fake.count(host, "/package.zip"), midTransfer ? 2 : 1);
}

void TestDownloadManager::boundedBody_data()
{
    QTest::addColumn<HttpFake::Answer>("answer");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("expectedSize"); // -1: none announced to the downloader
    QTest::addColumn<bool>("floorAboveFreeSpace");
    QTest::addColumn<QString>("refusal"); // in the log; empty when the body is taken

    // Announced bodies stall after their first piece: they end at once only when their head
    // was refused before the body.
    const HttpFake::Answer announced{200, pattern(20000), {}, false, false, 0, 1000, 60000};
    const HttpFake::Answer unannounced{200, pattern(20000), {}, true, false, 0, 1000, 5};
    // The default maximum, for rows in which another bound has to be the one that refuses the
    // 20000 bytes.
    const qint64 noMaximum = DownloadManager::Limits().maxBytes;
    const qint64 none = -1;
    const QString tooLarge = QStringLiteral("the body exceeds the size limit");
    const QString beyondExpected = QStringLiteral("the body exceeds the size announced for it");
    const QString noRoom = QStringLiteral("too little free space in the temporary folder");
    QTest::newRow("announced beyond the maximum") << announced << qint64(19999) << none << false
                                                  << tooLarge;
    QTest::newRow("unannounced, beyond the maximum")
        << unannounced << qint64(19999) << none << false << tooLarge;
    // The maximum of 20000 admits this body exactly, so the refusal can only come from the free
    // space.
    QTest::newRow("announced, would leave less than the floor")
        << announced << qint64(20000) << none << true << noRoom;
    QTest::newRow("unannounced, would leave less than the floor")
        << unannounced << noMaximum << none << true << noRoom;
    // Uses an answer that doesn't stall, because this body has to arrive completely. With 20000
    // bytes and a maximum of 20000 it shows that the bound itself is still allowed.
    QTest::newRow("announced, at the maximum")
        << HttpFake::Answer{200, pattern(20000)} << qint64(20000) << none << false << QString();
    QTest::newRow("unannounced, at the maximum")
        << unannounced << qint64(20000) << none << false << QString();
    QTest::newRow("announced beyond the expected size")
        << announced << noMaximum << qint64(19999) << false << beyondExpected;
    QTest::newRow("unannounced, beyond the expected size")
        << unannounced << noMaximum << qint64(19999) << false << beyondExpected;
    QTest::newRow("unannounced, at the expected size")
        << unannounced << noMaximum << qint64(20000) << false << QString();
    // The body of 20000 bytes fits the expected 30000 but not the maximum of 19999. An owner's
    // expectation can't raise the general limit, and the log must name the maximum as the reason.
    QTest::newRow("expected size above the maximum: the maximum holds")
        << unannounced << qint64(19999) << qint64(30000) << false << tooLarge;
}

// A broken or hostile host must not fill the disk: a body beyond the maximum or the size its
// owner expects, or one that would leave the volume less than its floor, fails and leaves no
// file. Announced, it is refused before its body; unannounced, as it grows.
void TestDownloadManager::boundedBody()
{
    QFETCH(HttpFake::Answer, answer);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, expectedSize);
    QFETCH(bool, floorAboveFreeSpace);
    QFETCH(QString, refusal);

    DownloadManager::Limits limits{maxBytes, DownloadManager::Limits().minFreeBytes};
    // The floor lies 1 GiB above the space free at this moment, so the refusal doesn't depend on
    // the size of the disk, nor on small amounts being freed while the test runs.
    if (floorAboveFreeSpace)
        limits.minFreeBytes = QStorageInfo(m_sandbox.temp()).bytesAvailable() + (qint64(1) << 30);
    DownloadManager::setLimits(limits);
    m_fake.setAnswer(host, "/package.zip", answer);
    const MessageLog log;
    DownloadManager downloader(nullptr);
    // Set before download(), so that the size is known when the reply's head arrives and an
    // announced length can be refused there.
    downloader.setExpectedSize(expectedSize);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), refusal.isEmpty());
    if (refusal.isEmpty()) {
        QCOMPARE(fileContent(savePath()), answer.body);
        return;
    }
    QVERIFY(!QFile::exists(savePath()));
    // Exactly one message may tell of the end, and it must give the expected reason. This tells
    // the bounds apart, which the failure flag alone can't do.
    const QStringList ended = log.messages().filter(QStringLiteral("Download of "));
    QCOMPARE(ended.size(), 1);
    QVERIFY2(ended.first().contains(QStringLiteral("ended: ") + refusal),
             qPrintable(ended.first()));
}

void TestDownloadManager::boundCoversResumedRequests_data()
{
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<bool>("success");

    // The first request brings 1000 bytes and the second 1000 more. A maximum of 1999 is passed by
    // the last byte, while 2000 is met exactly, so the count must carry over from one request to
    // the next.
    QTest::newRow("the two requests together beyond the maximum") << qint64(1999) << false;
    QTest::newRow("the two requests together at the maximum") << qint64(2000) << true;
}

// Each request stays below the maximum; the file, 1000 bytes from each, does not. Neither
// reply announces a size.
void TestDownloadManager::boundCoversResumedRequests()
{
    QFETCH(qint64, maxBytes);
    QFETCH(bool, success);

    DownloadManager::setLimits({maxBytes, DownloadManager::Limits().minFreeBytes});
    const HttpFake::Answer first{200, pattern(100000),
                                 {{"ETag", "\"v1\""}, {"Accept-Ranges", "bytes"}},
                                 true, false, 0, 1000, 60000};
    // The asterisk leaves the total size open, so nothing in the head gives the sum away and the
    // bound has to act on the bytes as they come.
    const HttpFake::Answer rest{206, pattern(1000), {{"Content-Range", "bytes 1000-1999/*"}},
                                true};
    m_fake.setAnswer(host, "/package.zip", first);
    DownloadManager downloader(nullptr);
    QSignalSpy finished(&downloader, &DownloadManager::finished);
    QSignalSpy arrived(&downloader, &DownloadManager::dataArrived);
    QVERIFY(downloader.download(address("/package.zip"), savePath()));
    QVERIFY(arrived.wait());
    m_fake.setAnswer(host, "/package.zip", rest);
    QVERIFY(downloader.resumeStalled());
    QVERIFY(finished.wait());
    QCOMPARE(m_fake.count(host, "/package.zip"), 2);
    QCOMPARE(m_fake.requests().last().headers.value("range"), "bytes=1000-");
    QCOMPARE(finished.first().first().toBool(), success);
    QCOMPARE(QFile::exists(savePath()), success);
    // The second body starts again at 'a', where an unbroken pattern would have 'm' at offset
    // 1000, so the comparison also shows that the rest came from the second reply.
    if (success)
        QCOMPARE(fileContent(savePath()), first.body.left(1000) + rest.body);
}

void TestDownloadManager::rateText_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");

    // The units change at 1024 and 1048576, although they are written kB and MB. The value before
    // the step stays in the smaller unit: 1023.9 is still bytes, and 12800 / 1024 gives 12.5 kB/s.
    QTest::newRow("zero") << 0.0 << "0.0 bytes/sec";
    QTest::newRow("just below a kibibyte") << 1023.9 << "1023.9 bytes/sec";
    QTest::newRow("one kibibyte") << 1024.0 << "1.0 kB/s";
    QTest::newRow("kibibytes") << 12800.0 << "12.5 kB/s";
    QTest::newRow("one mebibyte") << 1048576.0 << "1.0 MB/s";
    // 5.25 lies exactly between two tenths and must round up to 5.3.
    QTest::newRow("mebibytes") << 5.25 * 1048576 << "5.3 MB/s";
}

void TestDownloadManager::rateText()
{
    QFETCH(double, rate);
    QFETCH(QString, text);

    QCOMPARE(transferRateText(rate), text);
}

void TestDownloadManager::rateWithoutElapsedTime()
{
    // No elapsed time counts as one millisecond, which avoids a division by zero: 2048 bytes in 1
    // ms make 2048000 a second. Over 1000 ms the same bytes give 2048.
    QCOMPARE(transferRate(2048, 0), 2048000.0);
    QCOMPARE(transferRate(2048, 1000), 2048.0);
}

void TestDownloadManager::paceAgainstTheFloor_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("floor");
    QTest::addColumn<bool>("kept");

    // A floor of zero still asks for some data. Comparing rates alone would accept 0 against 0,
    // yet a transfer that brought nothing doesn't keep pace, while a single byte is enough.
    QTest::newRow("nothing, no floor") << qint64(0) << qint64(5000) << 0.0 << false;
    QTest::newRow("a byte, no floor") << qint64(1) << qint64(5000) << 0.0 << true;
    QTest::newRow("a byte a second") << qint64(5) << qint64(5000) << 1024.0 << false;
    // Over 5000 ms a floor of 1024 bytes a second needs 5120 bytes. 5119 give 1023.8 and fall
    // short, and 5120 meet the floor, which is inclusive.
    QTest::newRow("just below the floor") << qint64(5119) << qint64(5000) << 1024.0 << false;
    QTest::newRow("at the floor") << qint64(5120) << qint64(5000) << 1024.0 << true;
}

void TestDownloadManager::paceAgainstTheFloor()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, elapsedMs);
    QFETCH(double, floor);
    QFETCH(bool, kept);

    QCOMPARE(keepsPace(bytes, elapsedMs, floor), kept);
}

// Creates a QCoreApplication, whose event loop the network code and the spies need, without
// requiring a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
