#include "filecontent.h"
#include "randombytes.h"
#include "sandbox.h"
#include "scriptedsmtpserver.h"

#include "crashreport.h"
#include "pendingreportsender.h"
#include "reportaccount.h"
#include "reportoutbox.h"
#include "reportrecord.h"
#include "sendmailthread.h"

#include <QLockFile>
#include <QMutex>
#include <QtTest>

#include <memory>

// How often one report reaches a scripted server, and what the outbox keeps, when the dialog's
// send (or a first run without a window) is followed by a run without a window. Reply limits
// are short, so that a server answering late is told apart from one answering in time.
namespace {

constexpr int commandLimit = 200; // milliseconds
constexpr int lateReply = 400;
constexpr int patientDataLimit = 5000;

const QByteArray greeting = "220 tova-test ready\r\n";
const QByteArray ehloReply = "250-tova-test\r\n250 AUTH LOGIN\r\n";
const QByteArrayList loginReplies{"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n",
                                  "235 welcome\r\n"};
const QByteArrayList envelopeReplies{"250 from\r\n", "250 to\r\n", "354 go on\r\n"};

// A session that goes as far as the reply to the end of the data.
QByteArrayList sessionEndingWith(const QByteArray &dataReply, const QByteArray &ehlo = ehloReply)
{
    return QByteArrayList{greeting, ehlo} + loginReplies + envelopeReplies
           + QByteArrayList{dataReply};
}

struct LogLine
{
    QString category;
    QString text;
};

QList<LogLine> &capturedLines()
{
    static QList<LogLine> lines;
    return lines;
}

void captureLine(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    capturedLines().append({QString::fromUtf8(context.category), message});
}

// The back-off a server's 421 brings is drawn as none, so that the next run tries again.
quint32 noWait()
{
    return 0;
}

int authAttempts(const ScriptedSmtpServer &server)
{
    int count = 0;
    for (const QByteArray &command : server.commands())
        count += command.startsWith("AUTH ") ? 1 : 0;
    return count;
}

} // namespace

class TestReportDeliveryRules final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliveredAtMostOnce_data();
    void deliveredAtMostOnce();
    void expiredReportDropped_data();
    void expiredReportDropped();
    void refusedLoginEndsRun();
    void logsInWithItsOwnAccount();

private:
    ReportAccount account(quint16 port) const;
    void runDialogWorker(const ReportAccount &account, const DeliveryLimits &limits);
    void keepReport();

    std::unique_ptr<Sandbox> m_sandbox;
    QtMessageHandler m_previousHandler = nullptr;
};

void TestReportDeliveryRules::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    // Random bytes do not shrink in a ZIP.
    QVERIFY(writeFileContent(m_sandbox->temp() + "/tovacrash.dmp", randomBytes(64 * 1024, 24)));
    capturedLines().clear();
    m_previousHandler = qInstallMessageHandler(captureLine);
}

void TestReportDeliveryRules::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
}

ReportAccount TestReportDeliveryRules::account(quint16 port) const
{
    ReportAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.password = QStringLiteral("s3cret");
    return account;
}

// The dialog's worker, run to its end.
void TestReportDeliveryRules::runDialogWorker(const ReportAccount &account,
                                              const DeliveryLimits &limits)
{
    SendMailThread worker(nullptr, QStringLiteral("alice@tova.example"),
                          QStringLiteral("it crashed"), account);
    worker.setLimits(limits);
    worker.start();
    QVERIFY(worker.wait(60000));
}

// A report as an earlier dialog kept it when it could not send it.
void TestReportDeliveryRules::keepReport()
{
    QString folder;
    const std::unique_ptr<QLockFile> lock = ReportOutbox().createReport(&folder);
    QVERIFY(lock);
    QVERIFY(CrashReport::save(folder, m_sandbox->temp(), "alice@tova.example", "it crashed"));
}

void TestReportDeliveryRules::deliveredAtMostOnce_data()
{
    QTest::addColumn<bool>("dialogFirst"); // else a run without a window comes first
    QTest::addColumn<QList<QByteArrayList>>("sessions");
    QTest::addColumn<int>("dataReplyDelay");
    QTest::addColumn<int>("dataLimit");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("logins");
    QTest::addColumn<int>("connections");
    QTest::addColumn<QString>("keptAfterFirst"); // "", "kept" or "unconfirmed"
    QTest::addColumn<bool>("keptAtEnd");
    QTest::addColumn<QString>("logged"); // a tova.report or tova.mail line holds this
    QTest::addColumn<int>("sizeLimit"); // announced in the EHLO reply; 0: none

    const QList<QByteArrayList> accepting{sessionEndingWith("250 queued\r\n")};
    const QByteArrayList loginRefused = QByteArrayList{greeting, ehloReply}
                                        + loginReplies.mid(0, 2)
                                        + QByteArrayList{"535 5.7.8 bad credentials\r\n"};
    const QList<QByteArrayList> recipientRefused{QByteArrayList{greeting, ehloReply}
                                                 + loginReplies
                                                 + QByteArrayList{"250 from\r\n",
                                                                  "550 5.1.1 no such user\r\n"}};
    for (const bool dialog : {true, false}) {
        const char *first = dialog ? "dialog" : "first run";
        QTest::addRow("%s: accepted at once", first)
            << dialog << accepting << 0 << patientDataLimit << 1 << 1 << 1 << "" << false << ""
            << 0;
        QTest::addRow("%s: end answered after the command limit", first)
            << dialog << accepting << lateReply << patientDataLimit << 1 << 1 << 1 << ""
            << false << "" << 0;
        QTest::addRow("%s: end answered after the data limit", first)
            << dialog << accepting << lateReply << lateReply / 2 << 1 << 1 << 1
            << "unconfirmed" << false << "not sent again" << 0;
        QTest::addRow("%s: 552 after the data", first)
            << dialog << QList<QByteArrayList>{sessionEndingWith("552 5.3.4 too big\r\n")}
            << 0 << patientDataLimit << 0 << 1 << 1 << "" << false << "552 5.3.4 too big" << 0;
        QTest::addRow("%s: 550 to the recipient", first)
            << dialog << recipientRefused << 0 << patientDataLimit << 0 << 1 << 1 << ""
            << false << "550 5.1.1 no such user" << 0;
        QTest::addRow("%s: 535 to the login", first)
            << dialog << QList<QByteArrayList>{loginRefused, loginRefused} << 0
            << patientDataLimit << 0 << 2 << 2 << "kept" << true << "Login refused" << 0;
        QTest::addRow("%s: 421 after the data, then accepted", first)
            << dialog
            << QList<QByteArrayList>{sessionEndingWith("421 4.3.2 shutting down\r\n"),
                                     sessionEndingWith("250 queued\r\n")}
            << 0 << patientDataLimit << 1 << 2 << 2 << "kept" << false << "" << 0;
        // 20,000 bytes hold the report without its 64 KiB dump, and nothing holds the dump.
        QTest::addRow("%s: SIZE too small for the dump", first)
            << dialog
            << QList<QByteArrayList>{sessionEndingWith(
                   "250 queued\r\n", "250-tova-test\r\n250-SIZE 20000\r\n250 AUTH LOGIN\r\n")}
            << 0 << patientDataLimit << 1 << 1 << 1 << "" << false << "without its dump"
            << 20000;
    }
}

void TestReportDeliveryRules::deliveredAtMostOnce()
{
    QFETCH(bool, dialogFirst);
    QFETCH(QList<QByteArrayList>, sessions);
    QFETCH(int, dataReplyDelay);
    QFETCH(int, dataLimit);
    QFETCH(QString, keptAfterFirst);
    ScriptedSmtpServer server(sessions);
    server.setDataReplyDelay(dataReplyDelay);
    DeliveryLimits limits;
    limits.retryPause = 1;
    limits.responseTimeout = commandLimit;
    limits.dataReplyTimeout = dataLimit;
    const ReportAccount reportAccount = account(server.port());

    if (dialogFirst) {
        runDialogWorker(reportAccount, limits);
    } else {
        keepReport();
        PendingReportSender(ReportOutbox(), reportAccount, limits, noWait).run();
    }
    const QStringList kept = ReportOutbox().reports();
    QCOMPARE(kept.size(), keptAfterFirst.isEmpty() ? 0 : 1);
    if (!kept.isEmpty())
        QCOMPARE(ReportRecord(kept.first()).isUnconfirmed(), keptAfterFirst == "unconfirmed");

    PendingReportSender(ReportOutbox(), reportAccount, limits, noWait).run();

    QTEST(server.acceptedMessages(), "accepted");
    QTEST(authAttempts(server), "logins");
    QTEST(server.connections(), "connections");
    QTEST(!ReportOutbox().reports().isEmpty(), "keptAtEnd");
    QFETCH(int, sizeLimit);
    if (sizeLimit > 0) {
        QVERIFY(server.data().size() <= sizeLimit);
        QVERIFY(server.data().contains("was left out"));
        QVERIFY(!server.data().contains("name=\"tovacrash.dmp\""));
    }
    QFETCH(QString, logged);
    if (logged.isEmpty())
        return;
    const bool found = std::any_of(
        capturedLines().cbegin(), capturedLines().cend(), [&logged](const LogLine &line) {
            return line.category.startsWith("tova.") && line.text.contains(logged);
        });
    QVERIFY2(found, qPrintable(logged));
}

void TestReportDeliveryRules::expiredReportDropped_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("daysSinceFirst");
    QTest::addColumn<bool>("sent");
    QTest::newRow("19 tries within 6 days") << 19 << 6 << true;
    QTest::newRow("20 tries") << ReportRecord::maxTries << 0 << false;
    QTest::newRow("first try 8 days ago") << 1 << 8 << false;
}

// A report tried for long enough is removed unsent, with a line in the log.
void TestReportDeliveryRules::expiredReportDropped()
{
    QFETCH(int, tries);
    QFETCH(int, daysSinceFirst);
    QFETCH(bool, sent);
    keepReport();
    const QString folder = ReportOutbox().reports().first();
    const ReportRecord record(folder);
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-daysSinceFirst);
    for (int count = 0; count < tries; ++count)
        record.recordTry(first);
    QCOMPARE(record.tries(), tries);
    ScriptedSmtpServer server(QList<QByteArrayList>{sessionEndingWith("250 queued\r\n")});
    DeliveryLimits limits;
    limits.retryPause = 1;

    QCOMPARE(PendingReportSender(ReportOutbox(), account(server.port()), limits).run(),
             sent ? 1 : 0);

    QCOMPARE(server.acceptedMessages(), sent ? 1 : 0);
    QCOMPARE(ReportOutbox().reports(), QStringList());
    const bool logged = std::any_of(
        capturedLines().cbegin(), capturedLines().cend(), [](const LogLine &line) {
            return line.category == "tova.report" && line.text.contains("dropped after");
        });
    QCOMPARE(logged, !sent);
}

// Two reports wait; the login is refused: the run ends after one connection and keeps both.
void TestReportDeliveryRules::refusedLoginEndsRun()
{
    keepReport();
    keepReport();
    const QStringList kept = ReportOutbox().reports();
    QCOMPARE(kept.size(), 2);
    ScriptedSmtpServer server(QByteArrayList{greeting, ehloReply} + loginReplies.mid(0, 2)
                              + QByteArrayList{"535 5.7.8 bad credentials\r\n"});
    DeliveryLimits limits;
    limits.retryPause = 1;

    QCOMPARE(PendingReportSender(ReportOutbox(), account(server.port()), limits).run(), 0);

    QCOMPARE(server.connections(), 1);
    QCOMPARE(authAttempts(server), 1);
    QCOMPARE(ReportOutbox().reports(), kept);
}

// A submit-only account logs in; the report still goes to, and comes from, the report mailbox.
void TestReportDeliveryRules::logsInWithItsOwnAccount()
{
    ScriptedSmtpServer server(QList<QByteArrayList>{sessionEndingWith("250 queued\r\n")});
    ReportAccount reportAccount = account(server.port());
    reportAccount.user = QStringLiteral("submit-only@tova.example");
    DeliveryLimits limits;
    limits.retryPause = 1;

    runDialogWorker(reportAccount, limits);

    QCOMPARE(server.acceptedMessages(), 1);
    const QByteArrayList commands = server.commands();
    QVERIFY(commands.size() >= 6);
    QCOMPARE(commands.mid(1, 2),
             (QByteArrayList{"AUTH LOGIN", QByteArray("submit-only@tova.example").toBase64()}));
    QCOMPARE(commands.mid(4, 2), (QByteArrayList{"MAIL FROM: <crashreport@tova.example>",
                                                 "RCPT TO: <crashreport@tova.example>"}));
}

QTEST_GUILESS_MAIN(TestReportDeliveryRules)
#include "tst_reportdeliveryrules.moc"
