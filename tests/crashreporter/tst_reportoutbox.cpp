/*
 * Tests how kept crash reports are counted, bounded, claimed and sent. Before a test runs, init
 * moves into a new sandbox and makes an empty outbox there. Tests of the bounds fill it with bare
 * folders of a chosen age and size, while tests of sending save complete reports, start the server
 * and only then build a sender for its port. The results are read from three places: the return
 * value of the run, the messages the server stored, and what is left in the outbox. The server
 * writes below the sandbox, so it has to go first.
 */
#include "sandbox.h"

#include "crashreport.h"
#include "mimereadback.h"
#include "pendingreportsender.h"
#include "reportaccount.h"
#include "reportoutbox.h"
#include "smtptestserver.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

// The outbox of crash reports and the run that sends what it holds, against a real SMTP server
// on loopback. Sizes are those a user meets; large reports are sparse files, so that the
// bounds are tested without writing hundreds of megabytes.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret");
constexpr qint64 mebibyte = 1024 * 1024;

// A report folder as an earlier run left it, its name sorting by age, one sparse file of size.
QString placeReport(const QString &outbox, int age, qint64 size)
{
    // Subtracting from 999 makes an older report sort first: age 0 gives 999, age 10 gives 989.
    // Zero padding keeps three digits, so text order equals age order for ages from 0 to 999.
    const QString folder = QStringLiteral("%1/20260101-000000-%2-00000000")
                               .arg(outbox)
                               .arg(999 - age, 3, 10, QLatin1Char('0'));
    QDir().mkpath(folder);
    QFile dump(folder + QStringLiteral("/tovacrash.dmp"));
    // The helper returns a value, so it cannot use QVERIFY, which leaves with a plain return;
    // qFatal ends the test program instead.
    if (!dump.open(QIODevice::WriteOnly) || !dump.resize(size))
        qFatal("cannot place a report");
    return folder;
}

QStringList names(const QStringList &paths)
{
    QStringList result;
    for (const QString &path : paths)
        result << QFileInfo(path).fileName();
    return result;
}

} // namespace

class TestReportOutbox final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void holdsReport_data();
    void holdsReport();
    void boundsDropOldest_data();
    void boundsDropOldest();
    void sendsOldestFirstAndEmptiesOutbox();
    void damagedReportRemoved_data();
    void damagedReportRemoved();
    void heldReportsLeftAlone();
    void secondRunEndsAtOnce();
    void unreachableServerEndsRun();

private:
    QString saveReport(const QString &account, const QByteArray &dump);
    bool startServer();
    PendingReportSender sender(quint16 port) const;

    // Declared before m_server and therefore destroyed after it, as the server's mail folder lies
    // below the sandbox's root.
    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<SmtpTestServer> m_server;
    QString m_outbox;
};

// The order matters: the default folder is asked for only after the sandbox is entered. Comparing
// it with the sandbox's path comes before anything is created, and a failure here makes Qt Test
// skip the test function, so a test does not run on an outbox elsewhere.
void TestReportOutbox::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    m_outbox = ReportOutbox::defaultFolder();
    QCOMPARE(m_outbox, m_sandbox->home() + "/tova/crashreports");
    QVERIFY(QDir().mkpath(m_outbox));
}

void TestReportOutbox::cleanup()
{
    // Runs after each data row too, so the server is gone before the next init replaces the
    // sandbox. Tests that started no server reset an empty pointer, which does nothing.
    m_server.reset();
}

// A report as the dialog keeps it, with the crash files it finds in the temporary folder.
QString TestReportOutbox::saveReport(const QString &account, const QByteArray &dump)
{
    // Each call overwrites the same dump, yet the tests expect each report to hold the bytes of
    // its own call. No feature or log file is written, so those are missing when the report is
    // saved.
    QFile crashFile(m_sandbox->temp() + "/tovacrash.dmp");
    if (!crashFile.open(QIODevice::WriteOnly) || crashFile.write(dump) != dump.size())
        qFatal("cannot write the dump");
    crashFile.close();
    QString folder;
    // The lock is held while the report is written and freed when this function returns, so that a
    // later run or an explicit claim can take the report.
    const std::unique_ptr<QLockFile> lock = ReportOutbox().createReport(&folder);
    if (!lock || !CrashReport::save(folder, m_sandbox->temp(), account, "what " + account))
        qFatal("cannot keep a report");
    return folder;
}

// The server is stored before it is started, so that after a false result the caller can still ask
// m_server for its error text.
bool TestReportOutbox::startServer()
{
    m_server = std::make_unique<SmtpTestServer>(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    options.lifetimeSeconds = 60;
    return m_server->start(options);
}

PendingReportSender TestReportOutbox::sender(quint16 port) const
{
    ReportAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.password = password;
    DeliveryLimits limits;
    // A short pause between attempts, so that a run whose attempts fail does not hold up the
    // tests.
    limits.retryPause = 1;
    return PendingReportSender{ReportOutbox(), account, limits};
}

void TestReportOutbox::holdsReport_data()
{
    QTest::addColumn<QStringList>("entries"); // folders end in "/"
    QTest::addColumn<bool>("holds");
    // The "-" is a marker, not an entry: it asks for the outbox folder itself to be missing.
    QTest::newRow("no outbox") << QStringList{"-"} << false;
    QTest::newRow("empty") << QStringList{} << false;
    QTest::newRow("locks and stray files only")
        << QStringList{"sending.lock", "20260101-000000-000-00000000.lock", "notes.txt"} << false;
    QTest::newRow("one report") << QStringList{"20260101-000000-000-00000000/"} << true;
}

// What the launcher asks at every start, before it starts a sender.
void TestReportOutbox::holdsReport()
{
    QFETCH(QStringList, entries);
    if (entries == QStringList{"-"}) {
        // init has already made the folder, so it must be removed here; the marker is then
        // cleared, or the loop would try to create a file of that name.
        QVERIFY(QDir(m_outbox).removeRecursively());
        entries.clear();
    }
    for (const QString &entry : std::as_const(entries)) {
        // A trailing slash makes a folder, anything else an empty file. This is how a lock file
        // named like a report is told from a report.
        if (entry.endsWith('/'))
            QVERIFY(QDir().mkpath(m_outbox + "/" + entry));
        else
            QVERIFY(QFile(m_outbox + "/" + entry).open(QIODevice::WriteOnly));
    }
    QTEST(ReportOutbox().holdsReport(), "holds");
}

void TestReportOutbox::boundsDropOldest_data()
{
    QTest::addColumn<QList<qint64>>("kept"); // sizes, oldest first
    QTest::addColumn<qint64>("incoming");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QList<int>>("remaining"); // indexes into kept
    const QList<qint64> tenSmall(10, 1024);
    QTest::newRow("nine and one more") << QList<qint64>(9, 1024) << qint64(1024) << true
                                       << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Ten kept and one incoming make eleven, one above the bound, so index 0 goes.
    QTest::newRow("ten: the oldest goes") << tenSmall << qint64(1024) << true
                                          << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 200 + 212 + 100 MiB is 512 MiB: reaching the bound exactly drops nothing.
    QTest::newRow("exactly 512 MiB") << QList<qint64>{200 * mebibyte, 212 * mebibyte}
                                     << qint64(100 * mebibyte) << true << QList<int>{0, 1};
    // 312 MiB kept and 200 MiB plus one byte incoming exceed 512 MiB by one byte. Dropping the 12
    // MiB report would be enough, but age decides, so the 100 MiB one goes.
    QTest::newRow("one byte over: oldest first")
        << QList<qint64>{100 * mebibyte, 200 * mebibyte, 12 * mebibyte}
        << qint64(200 * mebibyte + 1) << true << QList<int>{1, 2};
    // 300 + 400 MiB is 700; without the oldest it is 600, without the next 500, which fits, so
    // only the newest stays.
    QTest::newRow("large newcomer clears several")
        << QList<qint64>{100 * mebibyte, 100 * mebibyte, 100 * mebibyte}
        << qint64(400 * mebibyte) << true << QList<int>{2};
    // No removal could make this fit, so the answer is false and the kept report must survive.
    QTest::newRow("larger than the outbox")
        << QList<qint64>{1024} << qint64(512 * mebibyte + 1) << false << QList<int>{0};
}

void TestReportOutbox::boundsDropOldest()
{
    QFETCH(QList<qint64>, kept);
    QFETCH(qint64, incoming);
    QFETCH(QList<int>, remaining);
    QStringList placed;
    // The first entry gets the greatest age: three sizes get ages 2, 1 and 0, hence names with
    // 997, 998 and 999.
    for (int index = 0; index < kept.size(); ++index)
        placed << placeReport(m_outbox, int(kept.size()) - 1 - index, kept[index]);

    QTEST(ReportOutbox().makeRoomFor(incoming), "fits");

    QStringList expected;
    for (int index : std::as_const(remaining))
        expected << placed[index];
    QCOMPARE(ReportOutbox().reports(), expected);
}

void TestReportOutbox::sendsOldestFirstAndEmptiesOutbox()
{
    const QStringList accounts{"first@tova.example", "second@tova.example", "third@x.example"};
    // The dump ends in the sequence that closes a message's data in SMTP; it has to arrive as
    // content and not cut the mail short.
    for (const QString &account : accounts)
        saveReport(account, account.toUtf8().repeated(1000) + "\r\n.\r\n");
    QVERIFY2(startServer(), qPrintable(m_server->errorString()));

    QCOMPARE(sender(m_server->port()).run(), 3);

    QCOMPARE(m_server->messageFiles().size(), 3);
    for (int i = 0; i < accounts.size(); ++i) {
        MimeReadBack mail;
        QVERIFY2(mail.parse(m_server->messageFiles().at(i)), qPrintable(mail.errorString()));
        QCOMPARE(mail.defects(), QStringList());
        QCOMPARE(mail.header("Subject"), "tova crash report(from " + accounts[i] + ")");
        const QList<MimeReadBack::Part> parts = mail.parts();
        // Dump, feature, log and description, in that order; a crash file that was missing still
        // takes its place as an empty part.
        QCOMPARE(parts.size(), 4);
        QCOMPARE(parts[0].fileName, "tovacrash.dmp");
        QCOMPARE(parts[0].body, accounts[i].toUtf8().repeated(1000) + "\r\n.\r\n");
        QCOMPARE(parts[1].body, QByteArray()); // no feature file was left
        QCOMPARE(parts[3].fileName, "tovacrash.desc");
        QCOMPARE(parts[3].body, "what " + accounts[i].toUtf8());
    }
    // Nothing is left behind: no report, no lock.
    QCOMPARE(QDir(m_outbox).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestReportOutbox::damagedReportRemoved_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("details missing (written half)") << "remove report.json";
    QTest::newRow("details not JSON") << "garble report.json";
    QTest::newRow("details without account") << "empty report.json";
    QTest::newRow("crash file missing") << "remove tovacrash.log";
    QTest::newRow("description missing") << "remove tovacrash.desc";
}

// Between two good reports, a damaged one is removed rather than tried again at every start.
void TestReportOutbox::damagedReportRemoved()
{
    QFETCH(QString, damage);
    saveReport("before@tova.example", "1");
    const QString damaged = saveReport("damaged@tova.example", "2");
    saveReport("after@tova.example", "3");
    // The row's text is split at its first space: "remove report.json" gives the action "remove"
    // and the file "report.json".
    const QString action = damage.section(' ', 0, 0);
    const QString file = damaged + "/" + damage.section(' ', 1);
    if (action == "remove") {
        QVERIFY(QFile::remove(file));
    } else {
        QFile details(file);
        QVERIFY(details.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // "garble" leaves JSON that breaks off inside a string, "empty" a valid object without an
        // account. The file is closed at the end of this block, so the bytes are on disk before
        // the run reads them.
        details.write(action == "garble" ? "{\"account\": \"dam" : "{}");
    }
    QVERIFY2(startServer(), qPrintable(m_server->errorString()));

    // The run returns the number of reports delivered; the damaged one is not counted and does not
    // stop the one after it.
    QCOMPARE(sender(m_server->port()).run(), 2);

    QCOMPARE(m_server->messageFiles().size(), 2);
    QVERIFY(!QFileInfo::exists(damaged));
    QCOMPARE(ReportOutbox().reports(), QStringList());
}

// A report that another process writes or sends is neither sent nor removed; the bounds leave
// it too.
void TestReportOutbox::heldReportsLeftAlone()
{
    const QString held = saveReport("held@tova.example", "held");
    saveReport("free@tova.example", "free");
    const std::unique_ptr<QLockFile> claim = ReportOutbox::claim(held);
    QVERIFY(claim);
    QVERIFY2(startServer(), qPrintable(m_server->errorString()));

    QCOMPARE(sender(m_server->port()).run(), 1);
    QCOMPARE(m_server->messageFiles().size(), 1);
    MimeReadBack mail;
    QVERIFY(mail.parse(m_server->messageFiles().first()));
    QCOMPARE(mail.header("Subject"), "tova crash report(from free@tova.example)");
    QCOMPARE(ReportOutbox().reports(), QStringList{held});

    // One step older than any report of the loop below, so it would be the first to go if it were
    // not claimed.
    const QString oldest = placeReport(m_outbox, ReportOutbox::maxReports, 1);
    const std::unique_ptr<QLockFile> oldestClaim = ReportOutbox::claim(oldest);
    QVERIFY(oldestClaim);
    QStringList newer;
    for (int age = ReportOutbox::maxReports - 1; age >= 0; --age)
        newer << placeReport(m_outbox, age, 1);
    // Twelve reports and one incoming make thirteen against a bound of ten, so three must go. The
    // oldest is claimed and passed over, which leaves it, seven of the newer ones and the held
    // one.
    QVERIFY(ReportOutbox().makeRoomFor(1));
    // Twelve reports, two of them held: the three oldest free ones make room for the next.
    QCOMPARE(ReportOutbox().reports(), QStringList{oldest} + newer.mid(3) + QStringList{held});
}

// While one run goes on, another ends at once and sends nothing; a run that ended without
// freeing its lock (killed) does not stop the next.
void TestReportOutbox::secondRunEndsAtOnce()
{
    saveReport("alice@tova.example", "dump");
    QVERIFY2(startServer(), qPrintable(m_server->errorString()));
    {
        QLockFile running(m_outbox + "/sending.lock");
        QVERIFY(running.tryLock(0));
        // -1 says that another run holds the lock, as distinct from 0, a run that delivered
        // nothing.
        QCOMPARE(sender(m_server->port()).run(), -1);
        QCOMPARE(m_server->messageFiles().size(), 0);
        QCOMPARE(ReportOutbox().reports().size(), 1);
    }
    // The lock as a run leaves it when it is killed: written by a process that is gone.
    QByteArray lockInfo;
    {
        QLockFile running(m_outbox + "/sending.lock");
        QVERIFY(running.tryLock(0));
        // The content must be read while the lock is held, because QLockFile removes its file on
        // unlocking at the end of this block.
        QFile held(m_outbox + "/sending.lock");
        QVERIFY(held.open(QIODevice::ReadOnly));
        lockInfo = held.readAll();
    }
    // The first line of a QLockFile is the process ID. Only that is replaced, by a number above
    // what Linux hands out; the host name stays, since QLockFile checks for a dead process only
    // when the lock comes from the same host.
    lockInfo.replace(0, lockInfo.indexOf('\n'), "999999999");
    QFile stale(m_outbox + "/sending.lock");
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(lockInfo);
    stale.close();
    QCOMPARE(sender(m_server->port()).run(), 1);
    QCOMPARE(m_server->messageFiles().size(), 1);
}

// A server that drops every connection before its greeting: the first report uses up its
// attempts, and the run ends without trying the second.
void TestReportOutbox::unreachableServerEndsRun()
{
    // Braces evaluate their elements from left to right, so "a" is saved first and the list has
    // the order that reports() is expected to return.
    const QStringList kept{saveReport("a@tova.example", "a"), saveReport("b@tova.example", "b")};
    QTcpServer dropping;
    QVERIFY(dropping.listen(QHostAddress::LocalHost));
    int connections = 0;
    // This handler needs the event loop of the test's thread, which is why the run below goes to a
    // thread of its own; run here, it would block the loop.
    connect(&dropping, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = dropping.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    // -2 means not ended yet, a value apart from -1 and the counts from 0 up. It is atomic because
    // the other thread writes it.
    std::atomic<int> delivered{-2};
    const PendingReportSender run = sender(dropping.serverPort());
    std::thread thread([&] { delivered = run.run(); });
    const bool ended = QTest::qWaitFor([&] { return delivered != -2; }, 60000);
    // Joined before the first check: a failing QVERIFY returns at once, and destroying a thread
    // that is still joinable would end the program.
    thread.join();

    QVERIFY(ended);
    QCOMPARE(delivered.load(), 0);
    // Exactly one report's worth of attempts, which shows that the second report was not tried.
    QCOMPARE(connections, ReportDelivery::maxAttempts);
    QCOMPARE(ReportOutbox().reports(), kept);
}

QTEST_GUILESS_MAIN(TestReportOutbox)
#include "tst_reportoutbox.moc"
