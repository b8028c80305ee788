#include "filecontent.h"
#include "randombytes.h"
#include "sandbox.h"
#include "scriptedsmtpserver.h"

#include "crashreport.h"
#include "pendingreportsender.h"
#include "relayreply.h"
#include "reportaccount.h"
#include "reportoutbox.h"
#include "reportrecord.h"
#include "sendmailthread.h"

#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// How often one report reaches a scripted server, and what the outbox keeps, when the dialog's
// send (or a first run without a window) is followed by a run without a window; what each
// refusal means for a report; and a report cut off on its way, which still arrives, every copy
// with the same Message-ID. Reply limits are short, so that a server answering late is told
// apart from one answering in time.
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

int commandsStarting(const ScriptedSmtpServer &server, const QByteArray &start)
{
    int count = 0;
    for (const QByteArray &command : server.commands())
        count += command.startsWith(start) ? 1 : 0;
    return count;
}

int authAttempts(const ScriptedSmtpServer &server)
{
    return commandsStarting(server, "AUTH ");
}

QByteArray messageId(const QByteArray &message)
{
    static const QRegularExpression field(QStringLiteral("^Message-ID: (\\S+)\r$"),
                                          QRegularExpression::MultilineOption);
    return field.match(QString::fromLatin1(message)).captured(1).toLatin1();
}

} // namespace

Q_DECLARE_METATYPE(RelayReply::Verdict)

class TestReportDeliveryRules final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replyVerdicts_data();
    void replyVerdicts();
    void deliveredOverTwoRuns_data();
    void deliveredOverTwoRuns();
    void cutReportArrives_data();
    void cutReportArrives();
    void triesCountOffers_data();
    void triesCountOffers();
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

void TestReportDeliveryRules::replyVerdicts_data()
{
    using RelayReply::Verdict;
    QTest::addColumn<QString>("line");
    QTest::addColumn<Verdict>("verdict");

    const auto row = [](const char *line, Verdict verdict) {
        QTest::newRow(line) << QString::fromLatin1(line) << verdict;
    };
    // Not available: whatever the enhanced code says.
    row("421 4.3.2 shutting down", Verdict::KeepAndBackOff);
    // Address; content; too long for the mailbox; too large for the system: refused for good
    // or for now.
    row("550 5.1.1 no such user", Verdict::Drop);
    row("450 4.1.8 sender domain not resolved yet", Verdict::Keep);
    row("554 5.6.0 content refused", Verdict::Drop);
    row("451 4.6.0 content not checked yet", Verdict::Keep);
    row("552 5.2.3 message longer than the mailbox takes", Verdict::Drop);
    row("552 5.3.4 message too big for the system", Verdict::Drop);
    row("452 4.3.4 message too big for now", Verdict::Keep);
    // Mailbox, mail system, network: full, not accepting, congested, out of quota.
    row("552 5.2.2 mailbox full", Verdict::KeepAndBackOff);
    row("550 5.3.2 system not accepting messages", Verdict::KeepAndBackOff);
    row("550 5.4.5 Daily sending quota exceeded", Verdict::KeepAndBackOff);
    // Protocol: a later run may go through.
    row("501 5.5.4 invalid arguments", Verdict::Keep);
    // Security or policy: a refused login, a relay throttling.
    row("451 4.7.500 Server busy", Verdict::KeepAndBackOff);
    row("535 5.7.8 authentication credentials invalid", Verdict::KeepAndBackOff);
    // Without an enhanced code, one of the subject "other", one whose class is not the
    // reply's, or one of an unknown subject: the reply code decides.
    row("450 mailbox busy", Verdict::KeepAndBackOff);
    row("452 insufficient system storage", Verdict::KeepAndBackOff);
    row("454 temporary authentication failure", Verdict::KeepAndBackOff);
    row("451 local error in processing", Verdict::Keep);
    row("553 5.0.0 mailbox name not allowed", Verdict::Drop);
    row("551 user not local", Verdict::Drop);
    row("552 message size exceeds fixed maximum", Verdict::Drop);
    row("502 command not implemented", Verdict::Keep);
    row("535 authentication failed", Verdict::KeepAndBackOff);
    row("550 4.1.1 class unlike the reply's", Verdict::KeepAndBackOff);
    row("554 5.9.1 unknown subject", Verdict::KeepAndBackOff);
    // Neither 4xx nor 5xx where another reply was expected.
    row("354 go on", Verdict::Keep);
}

void TestReportDeliveryRules::replyVerdicts()
{
    QFETCH(QString, line);
    QTEST(RelayReply::verdict(line.left(3).toInt(), line), "verdict");
}

void TestReportDeliveryRules::deliveredOverTwoRuns_data()
{
    QTest::addColumn<bool>("dialogFirst"); // else a run without a window comes first
    QTest::addColumn<QList<QByteArrayList>>("sessions");
    QTest::addColumn<int>("dataReplyDelay");
    QTest::addColumn<int>("dataLimit");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("logins");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("keptAfterFirst");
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
    const QByteArrayList throttled = QByteArrayList{greeting, ehloReply} + loginReplies
                                     + QByteArrayList{"451 4.7.500 Server busy\r\n"};
    const QByteArrayList overQuota = sessionEndingWith(
        "550 5.4.5 Daily sending quota exceeded\r\n");
    for (const bool dialog : {true, false}) {
        const char *first = dialog ? "dialog" : "first run";
        QTest::addRow("%s: accepted at once", first)
            << dialog << accepting << 0 << patientDataLimit << 1 << 1 << 1 << false << false
            << "" << 0;
        QTest::addRow("%s: end answered after the command limit", first)
            << dialog << accepting << lateReply << patientDataLimit << 1 << 1 << 1 << false
            << false << "" << 0;
        // The server took the first copy after all: the rare case of two.
        QTest::addRow("%s: end answered after the data limit", first)
            << dialog << (accepting + accepting) << lateReply << lateReply / 2 << 2 << 2 << 2
            << true << true << "kept to go again" << 0;
        QTest::addRow("%s: 552 after the data", first)
            << dialog << QList<QByteArrayList>{sessionEndingWith("552 5.3.4 too big\r\n")}
            << 0 << patientDataLimit << 0 << 1 << 1 << false << false << "552 5.3.4 too big"
            << 0;
        QTest::addRow("%s: 550 to the recipient", first)
            << dialog << recipientRefused << 0 << patientDataLimit << 0 << 1 << 1 << false
            << false << "550 5.1.1 no such user" << 0;
        QTest::addRow("%s: 535 to the login", first)
            << dialog << QList<QByteArrayList>{loginRefused, loginRefused} << 0
            << patientDataLimit << 0 << 2 << 2 << true << true << "Login refused" << 0;
        QTest::addRow("%s: 451 4.7.500 to the sender", first)
            << dialog << QList<QByteArrayList>{throttled, throttled} << 0 << patientDataLimit
            << 0 << 2 << 2 << true << true << "4.7.500 Server busy" << 0;
        QTest::addRow("%s: 550 5.4.5 after the data", first)
            << dialog << QList<QByteArrayList>{overQuota, overQuota} << 0 << patientDataLimit
            << 0 << 2 << 2 << true << true << "Daily sending quota" << 0;
        QTest::addRow("%s: 421 after the data, then accepted", first)
            << dialog
            << QList<QByteArrayList>{sessionEndingWith("421 4.3.2 shutting down\r\n"),
                                     sessionEndingWith("250 queued\r\n")}
            << 0 << patientDataLimit << 1 << 2 << 2 << true << false << "" << 0;
        // 20,000 bytes hold the report without its 64 KiB dump, and nothing holds the dump.
        QTest::addRow("%s: SIZE too small for the dump", first)
            << dialog
            << QList<QByteArrayList>{sessionEndingWith(
                   "250 queued\r\n", "250-tova-test\r\n250-SIZE 20000\r\n250 AUTH LOGIN\r\n")}
            << 0 << patientDataLimit << 1 << 1 << 1 << false << false << "without its dump"
            << 20000;
    }
}

void TestReportDeliveryRules::deliveredOverTwoRuns()
{
    QFETCH(bool, dialogFirst);
    QFETCH(QList<QByteArrayList>, sessions);
    QFETCH(int, dataReplyDelay);
    QFETCH(int, dataLimit);
    QFETCH(bool, keptAfterFirst);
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
    QCOMPARE(ReportOutbox().reports().size(), keptAfterFirst ? 1 : 0);

    PendingReportSender(ReportOutbox(), reportAccount, limits, noWait).run();

    QTEST(server.acceptedMessages(), "accepted");
    QTEST(authAttempts(server), "logins");
    QTEST(server.connections(), "connections");
    // Every session that got a greeting ends with QUIT, after a refusal too.
    QTRY_COMPARE(commandsStarting(server, "QUIT"), server.connections());
    const QByteArrayList copies = server.messages();
    for (const QByteArray &copy : copies)
        QCOMPARE(messageId(copy), messageId(copies.first()));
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

void TestReportDeliveryRules::cutReportArrives_data()
{
    QTest::addColumn<qint64>("cutAfter"); // bytes of the data

    // The header section ends before 1,000 bytes; the data holds about 89,000.
    QTest::newRow("in the first attachment") << qint64(1000);
    QTest::newRow("in the middle") << qint64(45000);
    QTest::newRow("near the end") << qint64(88000);
    QTest::newRow("at the final line") << ScriptedSmtpServer::cutAtFinalLine;
}

// The relay breaks the connection off while the report goes out: the report arrives at the
// next attempt or the next run, and every copy, the broken one included, carries one
// Message-ID.
void TestReportDeliveryRules::cutReportArrives()
{
    QFETCH(qint64, cutAfter);
    keepReport();
    ScriptedSmtpServer server(QList<QByteArrayList>{sessionEndingWith("250 queued\r\n"),
                                                    sessionEndingWith("250 queued\r\n")});
    server.cutData(0, cutAfter);
    DeliveryLimits limits;
    limits.retryPause = 1;
    limits.responseTimeout = commandLimit;
    const PendingReportSender run(ReportOutbox(), account(server.port()), limits, noWait);

    const int firstRun = run.run();
    if (firstRun == 0) { // the whole message had gone out: it goes again at the next run
        QCOMPARE(ReportOutbox().reports().size(), 1);
        QCOMPARE(ReportRecord(ReportOutbox().reports().first()).tries(), 1);
        QCOMPARE(run.run(), 1);
    }

    QCOMPARE(server.acceptedMessages(), 1);
    QCOMPARE(ReportOutbox().reports(), QStringList());
    const QByteArrayList copies = server.messages();
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies.first().size() < copies.last().size()
            || cutAfter == ScriptedSmtpServer::cutAtFinalLine);
    QVERIFY(!messageId(copies.first()).isEmpty());
    QCOMPARE(messageId(copies.last()), messageId(copies.first()));
}

void TestReportDeliveryRules::triesCountOffers_data()
{
    QTest::addColumn<QList<QByteArrayList>>("sessions");
    QTest::addColumn<int>("tries");

    const QByteArrayList loginRefused = QByteArrayList{greeting, ehloReply}
                                        + loginReplies.mid(0, 2)
                                        + QByteArrayList{"535 5.7.8 bad credentials\r\n"};
    QTest::newRow("no greeting") << QList<QByteArrayList>{} << 0;
    QTest::newRow("login refused") << QList<QByteArrayList>{loginRefused} << 0;
    QTest::newRow("not available at the greeting")
        << QList<QByteArrayList>{{"421 4.3.2 not now\r\n"}} << 0;
    QTest::newRow("sender refused for now")
        << QList<QByteArrayList>{QByteArrayList{greeting, ehloReply} + loginReplies
                                 + QByteArrayList{"451 4.7.500 Server busy\r\n"}}
        << 1;
    QTest::newRow("message refused for now")
        << QList<QByteArrayList>{sessionEndingWith("452 4.3.1 storage low\r\n")} << 1;
}

// A report tried 19 times meets a server that never sees it: it stays for the 20th try. Only
// an offer of the report counts.
void TestReportDeliveryRules::triesCountOffers()
{
    QFETCH(QList<QByteArrayList>, sessions);
    QFETCH(int, tries);
    keepReport();
    const QString folder = ReportOutbox().reports().first();
    for (int count = 1; count < ReportRecord::maxTries; ++count)
        ReportRecord(folder).recordTry(QDateTime::currentDateTimeUtc());
    ScriptedSmtpServer server(sessions);
    DeliveryLimits limits;
    limits.retryPause = 1;
    limits.responseTimeout = commandLimit;
    const PendingReportSender run(ReportOutbox(), account(server.port()), limits, noWait);

    QCOMPARE(run.run(), 0);
    QCOMPARE(ReportRecord(folder).tries(), ReportRecord::maxTries - 1 + tries);

    // Further starts: one that met the report's 20th offer drops it unsent.
    QCOMPARE(run.run(), 0);
    QCOMPARE(run.run(), 0);
    QCOMPARE(ReportOutbox().reports(), tries == 0 ? QStringList{folder} : QStringList());
}

void TestReportDeliveryRules::expiredReportDropped_data()
{
    QTest::addColumn<int>("tries");
    QTest::addColumn<int>("daysOld");
    QTest::addColumn<bool>("sent");
    QTest::newRow("19 tries within 6 days") << 19 << 6 << true;
    QTest::newRow("20 tries") << ReportRecord::maxTries << 0 << false;
    QTest::newRow("made 8 days ago, never offered") << 0 << 8 << false;
}

// A report tried for long enough, or kept for longer than its days, is removed unsent, with a
// line in the log.
void TestReportDeliveryRules::expiredReportDropped()
{
    QFETCH(int, tries);
    QFETCH(int, daysOld);
    QFETCH(bool, sent);
    keepReport();
    const QString folder = ReportOutbox().reports().first();
    const QString details = folder + "/report.json";
    QJsonObject made = QJsonDocument::fromJson(fileContent(details)).object();
    const QDateTime created = QDateTime::currentDateTimeUtc().addDays(-daysOld);
    made.insert("created", created.toString(Qt::ISODateWithMs));
    QVERIFY(writeFileContent(details, QJsonDocument(made).toJson()));
    const ReportRecord record(folder);
    for (int count = 0; count < tries; ++count)
        record.recordTry(created);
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
