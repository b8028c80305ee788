#include "filecontent.h"
#include "mimereadback.h"
#include "randombytes.h"
#include "sandbox.h"
#include "scriptedsmtpserver.h"

#include "backoffrecord.h"
#include "crashreport.h"
#include "launcherkey.h"
#include "pendingreportsender.h"
#include "reportaccount.h"
#include "reportoutbox.h"
#include "sendmailthread.h"

#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// The crash reporter's pacing for a fleet against a scripted server on loopback: a desk outside
// the report share mails nothing and keeps no new report, but keeps those it held until their
// time ends; a desk past its bound counts the crash for its next report; and a run without a
// window that meets a server pushing back leaves it alone until its back-off has passed, over
// two starts of the real program, as it does for a report cut off before its end.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret");
constexpr int limitMs = 30000;
constexpr quint32 lowestDesk = 0;
constexpr quint32 highestDesk = 0xffffffffu;

const QByteArray greeting = "220 tova-test ready\r\n";
const QByteArrayList accepting{greeting,
                               "250-tova-test\r\n250 AUTH LOGIN\r\n",
                               "334 VXNlcm5hbWU6\r\n",
                               "334 UGFzc3dvcmQ6\r\n",
                               "235 welcome\r\n",
                               "250 from\r\n",
                               "250 to\r\n",
                               "354 go on\r\n",
                               "250 queued\r\n"};

// A loopback port where nothing listens: every connection is refused at once.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

class TestPacedReports final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void outsideTheShareMailsNothing_data();
    void outsideTheShareMailsNothing();
    void raisedShareDeliversKeptReports();
    void boundCountsCrashesForTheNextReport();
    void pushBackWaitsForTheNextStart_data();
    void pushBackWaitsForTheNextStart();
    void deliveryClearsBackOff();
    void cutBeforeTheEndGoesAgain();

private:
    ReportAccount account(quint16 port) const;
    void setDesk(quint32 number, double sharePercent);
    bool runDialogWorker(quint16 port);
    void keepReport();
    void pointReporterAt(quint16 port);
    int runReporter(const QString &program);
    QString reporterLog() const;

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestPacedReports::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    QVERIFY(writeFileContent(m_sandbox->temp() + "/tovacrash.dmp", QByteArray(4096, 'd')));
}

ReportAccount TestPacedReports::account(quint16 port) const
{
    ReportAccount result;
    result.host = QStringLiteral("127.0.0.1");
    result.port = port;
    result.password = password;
    return result;
}

// As the launcher leaves its key after a version reply that names a report share.
void TestPacedReports::setDesk(quint32 number, double sharePercent)
{
    LauncherKey key;
    key.settings().setValue("desknumber", QString::number(number));
    key.setReportShare(FleetShare::fromPercent(sharePercent));
}

// The dialog's worker run to its end; its result, which thanks the user when true.
bool TestPacedReports::runDialogWorker(quint16 port)
{
    SendMailThread worker(nullptr, QStringLiteral("alice@tova.example"),
                          QStringLiteral("it crashed"), account(port));
    DeliveryLimits limits;
    limits.retryPause = 1;
    worker.setLimits(limits);
    QSignalSpy result(&worker, &SendMailThread::sendMailResult);
    worker.start();
    if (!worker.wait(limitMs) || result.size() != 1)
        qFatal("the worker did not end with one result");
    return result.first().first().toBool();
}

// A report as an earlier dialog kept it when it could not send it.
void TestPacedReports::keepReport()
{
    QString folder;
    const std::unique_ptr<QLockFile> lock = ReportOutbox().createReport(&folder);
    QVERIFY(lock);
    QVERIFY(CrashReport::save(folder, m_sandbox->temp(), "alice@tova.example", "it crashed"));
}

void TestPacedReports::pointReporterAt(quint16 port)
{
    m_sandbox->writeDeployment({{"crashreporter",
                                 {{"reportServerHost", "127.0.0.1"},
                                  {"reportServerPort", QString::number(port)},
                                  {"reportMailbox", mailbox},
                                  {"reportPassword", password}}}});
}

int TestPacedReports::runReporter(const QString &program)
{
    QProcess process;
    process.setProcessEnvironment(m_sandbox->environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {PendingReportSender::argument()});
    if (!process.waitForFinished(limitMs) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

QString TestPacedReports::reporterLog() const
{
    return QString::fromUtf8(fileContent(m_sandbox->home() + "/tova/logs/TovaCrashR.log"));
}

void TestPacedReports::outsideTheShareMailsNothing_data()
{
    QTest::addColumn<bool>("dialog"); // else a run without a window with a kept report
    QTest::addColumn<quint32>("desk");
    QTest::addColumn<int>("accepted");
    QTest::addColumn<int>("keptAtEnd");

    for (const bool dialog : {true, false}) {
        const char *who = dialog ? "dialog" : "run";
        QTest::addRow("%s, desk inside", who) << dialog << lowestDesk << 1 << 0;
        QTest::addRow("%s, desk outside", who) << dialog << highestDesk << 0 << (dialog ? 0 : 1);
    }
}

// Half the fleet mails reports: the other half's dialog thanks the user, mails nothing and
// keeps nothing, and its run without a window sends nothing and keeps what an earlier dialog
// kept.
void TestPacedReports::outsideTheShareMailsNothing()
{
    QFETCH(bool, dialog);
    QFETCH(quint32, desk);
    QFETCH(int, accepted);
    setDesk(desk, 50);
    ScriptedSmtpServer server(accepting);

    if (dialog) {
        QVERIFY(runDialogWorker(server.port()));
    } else {
        keepReport();
        DeliveryLimits limits;
        limits.retryPause = 1;
        QCOMPARE(PendingReportSender(ReportOutbox(), account(server.port()), limits).run(),
                 accepted);
    }

    QCOMPARE(server.acceptedMessages(), accepted);
    QCOMPARE(server.connections(), accepted);
    QTEST(int(ReportOutbox().reports().size()), "keptAtEnd");
}

// An administrator lowers the share to stop a flood, then raises it again: the reports kept
// meanwhile go out then, except one whose 7 days ended while the desk was outside.
void TestPacedReports::raisedShareDeliversKeptReports()
{
    keepReport();
    keepReport();
    const QString outdated = ReportOutbox().reports().first();
    const QString details = outdated + "/report.json";
    QJsonObject made = QJsonDocument::fromJson(fileContent(details)).object();
    made.insert("created", QDateTime::currentDateTimeUtc().addDays(-8).toString(Qt::ISODate));
    QVERIFY(writeFileContent(details, QJsonDocument(made).toJson()));
    const QString current = ReportOutbox().reports().last();
    ScriptedSmtpServer server(accepting);
    DeliveryLimits limits;
    limits.retryPause = 1;
    const PendingReportSender run(ReportOutbox(), account(server.port()), limits);

    setDesk(highestDesk, 20);
    QCOMPARE(run.run(), 0);
    QCOMPARE(server.connections(), 0);
    QCOMPARE(ReportOutbox().reports(), QStringList{current});

    setDesk(highestDesk, 100);
    QCOMPARE(run.run(), 1);
    QCOMPARE(server.acceptedMessages(), 1);
    QCOMPARE(ReportOutbox().reports(), QStringList());
}

// Three crashes: the first is mailed, the second within its hour only counted, and the third,
// an hour after the first, mailed with a sentence that counts the second.
void TestPacedReports::boundCountsCrashesForTheNextReport()
{
    ScriptedSmtpServer server(QList<QByteArrayList>{accepting, accepting});
    QVERIFY(runDialogWorker(server.port()));
    QCOMPARE(server.acceptedMessages(), 1);
    QVERIFY(!server.data().contains("not reported"));
    const qsizetype firstMail = server.data().size();

    QVERIFY(runDialogWorker(server.port()));
    QCOMPARE(server.connections(), 1);
    QCOMPARE(ReportOutbox().reports(), QStringList());

    // The tally as an hour later finds it.
    const QString tally = ReportOutbox().folder() + "/reporttally.json";
    QByteArray record = fileContent(tally);
    const QJsonObject before = QJsonDocument::fromJson(record).object();
    QCOMPARE(before.value("unreported").toInt(), 1);
    const QString made = before.value("reports").toArray().first().toString();
    const QString hourEarlier = QDateTime::fromString(made, Qt::ISODateWithMs)
                                    .addSecs(-3600)
                                    .toString(Qt::ISODateWithMs);
    QVERIFY(writeFileContent(tally, record.replace(made.toUtf8(), hourEarlier.toUtf8())));

    QVERIFY(runDialogWorker(server.port()));
    QCOMPARE(server.acceptedMessages(), 2);
    MimeReadBack mail;
    const QByteArray second = server.data().mid(firstMail);
    QVERIFY2(mail.parseBytes(second), qPrintable(mail.errorString()));
    QCOMPARE(mail.parts().first().body,
             "Crashes on this desk not reported since its last report: 1 (a desk mails at most 1 "
             "report an hour and 20 a day).\n");
    QCOMPARE(mail.parts().size(), 5); // the sentence, three crash files, the description
}

void TestPacedReports::pushBackWaitsForTheNextStart_data()
{
    QTest::addColumn<bool>("refusing"); // else a server that answers with this script
    QTest::addColumn<QByteArrayList>("firstSession");

    QTest::newRow("refused connection") << true << QByteArrayList{};
    QTest::newRow("421 greeting") << false << QByteArrayList{"421 4.3.2 busy, later\r\n"};
    QTest::newRow("421 to the sender")
        << false << (accepting.mid(0, 5) + QByteArrayList{"421 4.7.0 slow down\r\n"});
}

// Two starts of the real program without a window: the first meets the push-back, keeps the
// report and notes a wait of at most 15 minutes; the second, within it, connects to nothing.
void TestPacedReports::pushBackWaitsForTheNextStart()
{
    QFETCH(bool, refusing);
    QFETCH(QByteArrayList, firstSession);
    const QString program = m_sandbox->installProgram("TovaCrashR.exe");
    QVERIFY(!program.isEmpty());
    std::unique_ptr<ScriptedSmtpServer> server;
    if (!refusing)
        server = std::make_unique<ScriptedSmtpServer>(QList<QByteArrayList>{firstSession,
                                                                           accepting});
    pointReporterAt(refusing ? closedPort() : server->port());
    keepReport();
    const QStringList kept = ReportOutbox().reports();
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);

    QCOMPARE(runReporter(program), 0);

    if (server)
        QCOMPARE(server->connections(), 1);
    QCOMPARE(ReportOutbox().reports(), kept);
    const BackOffRecord backOff{ReportOutbox()};
    QCOMPARE(backOff.pushBacks(), 1);
    const QDateTime until = backOff.until();
    QVERIFY2(until >= start && until <= QDateTime::currentDateTimeUtc().addSecs(15 * 60),
             qPrintable(until.toString(Qt::ISODateWithMs)));
    QVERIFY(reporterLog().contains("The server pushed back"));

    // The draw may have picked a wait that is over already (about one in 900 for a second).
    const bool waiting = QDateTime::currentDateTimeUtc() < until;
    QCOMPARE(runReporter(program), 0);

    QCOMPARE(ReportOutbox().reports(), waiting ? kept : QStringList());
    QCOMPARE(BackOffRecord(ReportOutbox()).pushBacks(), waiting ? 1 : 0);
    if (server)
        QCOMPARE(server->connections(), waiting ? 1 : 2);
    QCOMPARE(reporterLog().contains("nothing is sent before"), waiting);
}

// Push-backs in a row wait longer; a delivery starts the count afresh.
void TestPacedReports::deliveryClearsBackOff()
{
    keepReport();
    ScriptedSmtpServer server(QList<QByteArrayList>{{"421 busy\r\n"}, {"421 busy\r\n"},
                                                    accepting});
    DeliveryLimits limits;
    limits.retryPause = 1;
    const PendingReportSender sender(ReportOutbox(), account(server.port()), limits,
                                     [] { return 0u; }); // a wait that is over at once
    QCOMPARE(sender.run(), 0);
    QCOMPARE(sender.run(), 0);
    QCOMPARE(BackOffRecord(ReportOutbox()).pushBacks(), 2);
    QCOMPARE(server.connections(), 2);

    QCOMPARE(sender.run(), 1);
    QCOMPARE(server.acceptedMessages(), 1);
    QCOMPARE(BackOffRecord(ReportOutbox()).pushBacks(), 0);
    QVERIFY(!BackOffRecord(ReportOutbox()).until().isValid());
}

// The real program without a window sends a report of about 1.7 MB to a relay that breaks the
// connection off about 700 KiB before its end, when most of the rest may already wait in the
// system's buffers: the report is not lost, and both copies carry one Message-ID.
void TestPacedReports::cutBeforeTheEndGoesAgain()
{
    const QString program = m_sandbox->installProgram("TovaCrashR.exe");
    QVERIFY(!program.isEmpty());
    QVERIFY(writeFileContent(m_sandbox->temp() + "/tovacrash.dmp",
                             randomBytes(1300 * 1000, 7)));
    keepReport();
    ScriptedSmtpServer server(QList<QByteArrayList>{accepting, accepting});
    server.cutData(0, 1100 * 1000);
    pointReporterAt(server.port());

    QCOMPARE(runReporter(program), 0);
    if (server.acceptedMessages() == 0) { // it all went out: the next start sends it again
        QCOMPARE(ReportOutbox().reports().size(), 1);
        QCOMPARE(runReporter(program), 0);
    }

    QCOMPARE(server.acceptedMessages(), 1);
    QCOMPARE(ReportOutbox().reports(), QStringList());
    const QByteArrayList copies = server.messages();
    QCOMPARE(copies.size(), 2);
    QVERIFY(copies.last().size() > copies.first().size() + 600 * 1024);
    const QByteArray idField = copies.first().mid(copies.first().indexOf("Message-ID: <"), 59);
    QVERIFY(idField.endsWith("@tova.example>"));
    QVERIFY(copies.last().contains(idField + "\r\n"));
}

QTEST_GUILESS_MAIN(TestPacedReports)
#include "tst_pacedreports.moc"
