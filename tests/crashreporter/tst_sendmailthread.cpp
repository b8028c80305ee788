#include "filecontent.h"
#include "randombytes.h"
#include "sandbox.h"

#include "crashreport.h"
#include "mimereadback.h"
#include "pendingreportsender.h"
#include "reportaccount.h"
#include "reportdelivery.h"
#include "reportoutbox.h"
#include "sendmailthread.h"
#include "smtptestserver.h"
#include "zipreadback.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <new>
#include <stdexcept>

// The report worker against a real SMTP server on loopback; what it stored is read back by
// Python's email package. The worker keeps the report in the sandbox's outbox until delivered.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret, pass");
const char *const crashFiles[] = {"tovacrash.dmp", "tovacrash.feature", "tovacrash.log"};

QByteArray crashFileContent(const char *name)
{
    QByteArray every;
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    if (qstrcmp(name, "tovacrash.dmp") == 0)
        return every.repeated(40) + "\r\n.\r\n";
    if (qstrcmp(name, "tovacrash.feature") == 0)
        return "module=Tova.exe\r\n.\r\nfault=0xC0000005\r\n";
    return "first line\n.\nlast line without end";
}

// Messages from every thread while a test runs, to show that the password is never among them.
QStringList &capturedMessages()
{
    static QStringList messages;
    return messages;
}

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    capturedMessages() << message;
}

} // namespace

class TestSendMailThread final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliversWholeReport_data();
    void deliversWholeReport();
    void staysWithinServerSize_data();
    void staysWithinServerSize();
    void undeliveredReportIsKept();
    void withoutOutboxSendsFromTemporaryFolder();
    void accountCannotAddHeaderLines();
    void relayRepliesAtTheEnd_data();
    void relayRepliesAtTheEnd();
    void refusedLoginEndsTries_data();
    void refusedLoginEndsTries();
    void exceptionStartsNextAttemptAtOnce();

private:
    std::unique_ptr<SmtpTestServer> startServer(int refusedLogins = 0, qint64 sizeLimit = 0,
                                                const QStringList &dataReplies = {});
    static ReportAccount reportAccount(quint16 port, bool compressAttachments = false);
    QList<bool> runWorker(const QString &account, const QString &description, quint16 port,
                          int retryPause = 1, bool compressAttachments = false);
    qint64 sizeAsServerCounts();
    void writeCrashFiles();
    bool readBack(MimeReadBack &mail, int index = 0);

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<SmtpTestServer> m_server;
};

void TestSendMailThread::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

void TestSendMailThread::cleanup()
{
    m_server.reset();
}

std::unique_ptr<SmtpTestServer> TestSendMailThread::startServer(int refusedLogins,
                                                               qint64 sizeLimit,
                                                               const QStringList &dataReplies)
{
    auto server = std::make_unique<SmtpTestServer>(m_sandbox->root() + "/mail");
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    options.refusedLogins = refusedLogins;
    options.sizeLimit = sizeLimit;
    options.dataReplies = dataReplies;
    options.lifetimeSeconds = 60;
    if (!server->start(options)) {
        qWarning("SMTP server did not start: %s", qUtf8Printable(server->errorString()));
        return nullptr;
    }
    return server;
}

ReportAccount TestSendMailThread::reportAccount(quint16 port, bool compressAttachments)
{
    ReportAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = port;
    account.password = password;
    account.compressAttachments = compressAttachments;
    return account;
}

// Runs one worker to its end and returns every result it delivered to this thread.
QList<bool> TestSendMailThread::runWorker(const QString &account, const QString &description,
                                          quint16 port, int retryPause, bool compressAttachments)
{
    SendMailThread worker(nullptr, account, description,
                          reportAccount(port, compressAttachments));
    DeliveryLimits limits;
    limits.retryPause = retryPause;
    worker.setLimits(limits);
    QList<bool> results;
    connect(&worker, &SendMailThread::sendMailResult, this,
            [&results](bool ok) { results << ok; });
    worker.start();
    if (!worker.wait(60000))
        qFatal("the report worker did not end");
    QCoreApplication::sendPostedEvents(this); // the queued results
    return results;
}

bool TestSendMailThread::readBack(MimeReadBack &mail, int index)
{
    if (m_server->messageFiles().size() <= index)
        return false;
    if (!mail.parse(m_server->messageFiles().at(index))) {
        qWarning("%s", qUtf8Printable(mail.errorString()));
        return false;
    }
    return true;
}

void TestSendMailThread::deliversWholeReport_data()
{
    QTest::addColumn<bool>("crashFilesPresent");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("account");
    QTest::newRow("crash files and description")
        << true << "It crashed\nwhen I sent a file.\n. \nEnd" << "alice@tova.example";
    QTest::newRow("no crash files") << false << "nothing left behind" << mailbox;
    QTest::newRow("empty description") << true << "" << "bob@tova.example";
}

void TestSendMailThread::deliversWholeReport()
{
    QFETCH(bool, crashFilesPresent);
    QFETCH(QString, description);
    QFETCH(QString, account);
    for (const char *name : crashFiles) {
        QFile file(m_sandbox->temp() + "/" + name);
        QVERIFY(!crashFilesPresent || (file.open(QIODevice::WriteOnly)
                                       && file.write(crashFileContent(name)) > 0));
    }
    m_server = startServer();
    QVERIFY(m_server);

    QCOMPARE(runWorker(account, description, m_server->port()), QList<bool>{true});

    QCOMPARE(m_server->messageFiles().size(), 1);
    const QJsonObject envelope = m_server->envelope(0);
    QCOMPARE(envelope.value("mail_from").toString(), mailbox);
    QCOMPARE(envelope.value("rcpt_tos").toArray(), QJsonArray{mailbox});
    QCOMPARE(envelope.value("auth_mechanism").toString(), "LOGIN");
    QCOMPARE(envelope.value("auth_login").toString(), mailbox);
    const QByteArray raw = m_server->message(0);
    for (qsizetype at = raw.indexOf('\n'); at >= 0; at = raw.indexOf('\n', at + 1))
        QVERIFY2(at > 0 && raw[at - 1] == '\r', "every line ends in CR LF");

    MimeReadBack mail;
    QVERIFY(readBack(mail));
    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.header("Subject"), "tova crash report(from " + account + ")");
    const QList<MimeReadBack::Mailbox> onlyMailbox{{QString(), mailbox}};
    QCOMPARE(mail.mailboxes("From"), onlyMailbox);
    QCOMPARE(mail.mailboxes("To"), onlyMailbox);
    QCOMPARE(mail.contentType(), "multipart/related");

    const QByteArray descriptionBytes = description.toLocal8Bit();

    const QList<MimeReadBack::Part> parts = mail.parts();
    QCOMPARE(parts.size(), 4);
    const QStringList names{"tovacrash.dmp", "tovacrash.feature", "tovacrash.log",
                            "tovacrash.desc"};
    for (int i = 0; i < parts.size(); ++i) {
        QCOMPARE(parts[i].fileName, names[i]);
        QCOMPARE(parts[i].contentType, "application/octet-stream");
        QCOMPARE(parts[i].disposition, "attachment");
        QCOMPARE(parts[i].transferEncoding, "base64");
        const QByteArray expected = i == 3 ? descriptionBytes
                                    : crashFilesPresent ? crashFileContent(crashFiles[i])
                                                        : QByteArray();
        QCOMPARE(parts[i].body, expected);
    }
    // The reporter forwards the crash files and leaves them where they were; the delivered
    // report has left the outbox, lock included; the desk's tally of reports stays.
    for (const char *name : crashFiles)
        QCOMPARE(QFile::exists(m_sandbox->temp() + "/" + name), crashFilesPresent);
    const QDir outbox(ReportOutbox::defaultFolder());
    QCOMPARE(outbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"reporttally.json"});
    QVERIFY(!QFile::exists(m_sandbox->temp() + "/tovacrash.desc"));
}

// The report sent whole to a server without a limit, counted as a server counts it against one:
// every byte between DATA and the final ".", which is what the server stores.
qint64 TestSendMailThread::sizeAsServerCounts()
{
    const std::unique_ptr<SmtpTestServer> server = startServer();
    if (!server || runWorker(mailbox, "It crashed.", server->port()) != QList<bool>{true})
        return -1;
    // The measuring report does not count against the desk's bound of reports.
    QFile::remove(ReportOutbox::defaultFolder() + "/reporttally.json");
    return server->message(0).size();
}

void TestSendMailThread::staysWithinServerSize_data()
{
    QTest::addColumn<bool>("randomDump"); // else one that shrinks to almost nothing in a ZIP
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<bool>("belowWhole"); // the limit counts down from the whole report's size
    QTest::addColumn<bool>("compressAttachments");
    QTest::addColumn<QString>("form"); // "files", "zip" or "without dump"

    QTest::newRow("far above the report") << false << qint64(10000000) << false << false
                                          << "files";
    QTest::newRow("exactly the report") << false << qint64(0) << true << false << "files";
    QTest::newRow("one byte short") << false << qint64(1) << true << false << "zip";
    QTest::newRow("too small for the ZIP") << true << qint64(100000) << false << false
                                           << "without dump";
    QTest::newRow("compressAttachments, no limit") << false << qint64(0) << false << true
                                                   << "zip";
}

// The real server refuses a message above its limit (552); exactly one message arrives, in the
// largest form that it takes.
void TestSendMailThread::staysWithinServerSize()
{
    QFETCH(bool, randomDump);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, belowWhole);
    QFETCH(bool, compressAttachments);
    QFETCH(QString, form);
    const QString temp = m_sandbox->temp() + "/";
    const QByteArray dump = randomDump ? randomBytes(600 * 1024, 11)
                                       : crashFileContent("tovacrash.dmp").repeated(60);
    QVERIFY(writeFileContent(temp + "tovacrash.dmp", dump));
    for (const char *name : {"tovacrash.feature", "tovacrash.log"})
        QVERIFY(writeFileContent(temp + name, crashFileContent(name)));
    if (belowWhole) {
        const qint64 whole = sizeAsServerCounts();
        QVERIFY(whole > dump.size());
        sizeLimit = whole - sizeLimit;
    }
    m_server = startServer(0, sizeLimit);
    QVERIFY(m_server);
    const QString description = "It crashed.";

    QCOMPARE(runWorker(mailbox, description, m_server->port(), 1, compressAttachments),
             QList<bool>{true});

    QCOMPARE(m_server->messageFiles().size(), 1);
    MimeReadBack mail;
    QVERIFY(readBack(mail));
    QCOMPARE(mail.defects(), QStringList());
    const QList<MimeReadBack::Part> parts = mail.parts();
    QStringList names;
    for (const MimeReadBack::Part &part : parts)
        names << part.fileName;
    if (form == "files") {
        QCOMPARE(names, (QStringList{"tovacrash.dmp", "tovacrash.feature", "tovacrash.log",
                                     "tovacrash.desc"}));
        QCOMPARE(parts[0].body, dump);
    } else if (form == "zip") {
        QCOMPARE(names, (QStringList{"tovacrash.zip", "tovacrash.desc"}));
        const QString archive = m_sandbox->root() + "/received.zip";
        QVERIFY(writeFileContent(archive, parts[0].body));
        ZipReadBack zip;
        QVERIFY2(zip.read(archive), qPrintable(zip.errorString()));
        QStringList members;
        for (const ZipReadBack::Member &member : zip.members()) {
            members << member.name;
            QCOMPARE(member.sha256, ZipReadBack::fileSha256(temp + member.name));
        }
        QCOMPARE(members, (QStringList{"tovacrash.dmp", "tovacrash.feature", "tovacrash.log"}));
    } else {
        QCOMPARE(names, (QStringList{QString(), "tovacrash.feature", "tovacrash.log",
                                     "tovacrash.desc"}));
        QCOMPARE(parts[0].contentType, "text/plain");
        QCOMPARE(QString::fromUtf8(parts[0].body),
                 QStringLiteral("The crash dump (tovacrash.dmp, %1 bytes) was left out: the mail "
                                "server takes messages of at most %2 bytes.\n")
                     .arg(dump.size())
                     .arg(sizeLimit));
    }
    QCOMPARE(parts.last().body, description.toLocal8Bit());
    // Neither the report nor its ZIP stays behind; the desk's tally of reports does.
    const QDir outbox(ReportOutbox::defaultFolder());
    QCOMPARE(outbox.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"reporttally.json"});
    QCOMPARE(QDir(temp).entryList({"*.zip"}, QDir::Files), QStringList());
}

void TestSendMailThread::writeCrashFiles()
{
    for (const char *name : crashFiles) {
        QFile file(m_sandbox->temp() + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(crashFileContent(name)) <= 0)
            qFatal("cannot write %s", name);
    }
}

// Nothing listens: the report stays in the outbox as it was sent, crash files copied at that
// moment, and the files in the temporary folder stay where they were.
void TestSendMailThread::undeliveredReportIsKept()
{
    writeCrashFiles();
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    const QString description = "kept\nfor later";
    QCOMPARE(runWorker("alice@tova.example", description, port), QList<bool>{false});

    const QStringList reports = ReportOutbox().reports();
    QCOMPARE(reports.size(), 1);
    QVERIFY(!QFile::exists(reports.first() + ".lock"));
    const std::optional<CrashReport> report = CrashReport::read(reports.first());
    QVERIFY(report);
    QCOMPARE(report->account, "alice@tova.example");
    QVERIFY(qAbs(report->created.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QCOMPARE(report->files.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QFile kept(report->files[i]);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), crashFileContent(crashFiles[i]));
        QVERIFY(QFile::exists(m_sandbox->temp() + "/" + crashFiles[i]));
    }
    QFile kept(report->files[3]);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), description.toLocal8Bit());
}

// The outbox cannot be made (a file stands in its place): the report goes out as it lies in
// the temporary folder, and a description that cannot be written there is left out.
void TestSendMailThread::withoutOutboxSendsFromTemporaryFolder()
{
    QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova"));
    QFile blocker(ReportOutbox::defaultFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(QDir().mkpath(m_sandbox->temp() + "/tovacrash.desc")); // a folder in its place
    m_server = startServer();
    QVERIFY(m_server);
    QCOMPARE(runWorker(mailbox, "lost", m_server->port()), QList<bool>{true});

    MimeReadBack mail;
    QVERIFY(readBack(mail));
    QStringList names;
    for (const MimeReadBack::Part &part : mail.parts())
        names << part.fileName;
    QCOMPARE(names, (QStringList{"tovacrash.dmp", "tovacrash.feature", "tovacrash.log"}));
}

// The account comes from the command line; a line break in it must not start a header line.
void TestSendMailThread::accountCannotAddHeaderLines()
{
    m_server = startServer();
    QVERIFY(m_server);
    QCOMPARE(runWorker("mallory\r\nBcc: thief@evil.example", "x", m_server->port()),
             QList<bool>{true});

    QCOMPARE(m_server->envelope(0).value("rcpt_tos").toArray(), QJsonArray{mailbox});
    MimeReadBack mail;
    QVERIFY(readBack(mail));
    QVERIFY(!mail.headerNames().contains("Bcc"));
    QVERIFY(mail.header("Subject").startsWith("tova crash report(from mallory"));
    QVERIFY(!mail.header("Subject").contains('\n'));
}

void TestSendMailThread::relayRepliesAtTheEnd_data()
{
    QTest::addColumn<QString>("reply"); // to the end of the first message's data
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("kept");

    QTest::newRow("busy") << "451 4.7.500 Server busy" << false << true;
    QTest::newRow("out of quota") << "550 5.4.5 Daily sending quota exceeded" << false << true;
    QTest::newRow("content refused for now") << "451 4.6.0 content not checked" << false << true;
    QTest::newRow("content refused for good") << "554 5.6.0 content refused" << false << false;
    QTest::newRow("cut without a reply") << "cut" << true << true;
}

// The dialog's report meets a reply (or a cut) at the end of its data: one copy goes, and the
// report is kept or dropped as the reply says. A run without a window then delivers a kept one
// with the same Message-ID.
void TestSendMailThread::relayRepliesAtTheEnd()
{
    QFETCH(QString, reply);
    QFETCH(bool, result);
    QFETCH(bool, kept);
    writeCrashFiles();
    m_server = startServer(0, 0, {reply});
    QVERIFY(m_server);

    QCOMPARE(runWorker(mailbox, "relay", m_server->port()), QList<bool>{result});

    const QByteArrayList refused = m_server->refusedMessages();
    QCOMPARE(refused.size(), 1);
    QCOMPARE(m_server->messageFiles().size(), 0);
    QCOMPARE(ReportOutbox().reports().size(), kept ? 1 : 0);
    DeliveryLimits limits;
    limits.retryPause = 1;
    const PendingReportSender run(ReportOutbox(), reportAccount(m_server->port()), limits,
                                  [] { return 0u; }); // a back-off that is over at once
    QCOMPARE(run.run(), kept ? 1 : 0);
    QCOMPARE(m_server->messageFiles().size(), kept ? 1 : 0);
    if (!kept)
        return;
    MimeReadBack first;
    MimeReadBack delivered;
    QVERIFY(first.parseBytes(refused.first()));
    QVERIFY(readBack(delivered));
    QVERIFY(!first.header("Message-ID").isEmpty());
    QCOMPARE(delivered.header("Message-ID"), first.header("Message-ID"));
}

void TestSendMailThread::refusedLoginEndsTries_data()
{
    QTest::addColumn<int>("refusedLogins");
    QTest::addColumn<bool>("result");
    QTest::newRow("accepted at once") << 0 << true;
    QTest::newRow("refused once") << 1 << false;
    QTest::newRow("refused four times") << 4 << false;
}

// The server refuses the first logins whatever they carry (535): a refused login means the same
// at every attempt, so the worker does not try again and keeps the report for the next start.
void TestSendMailThread::refusedLoginEndsTries()
{
    QFETCH(int, refusedLogins);
    QFETCH(bool, result);
    m_server = startServer(refusedLogins);
    QVERIFY(m_server);
    capturedMessages().clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);

    const QList<bool> results = runWorker(mailbox, "retried", m_server->port());

    qInstallMessageHandler(previous);
    QCOMPARE(results, QList<bool>{result});
    QCOMPARE(m_server->messageFiles().size(), result ? 1 : 0);
    QCOMPARE(ReportOutbox().reports().size(), result ? 0 : 1);
    for (const QString &message : std::as_const(capturedMessages()))
        QVERIFY2(!message.contains(password), qPrintable(message));
}

// The pause follows a failed attempt, not a broken one: with a pause longer than the test's
// limit, only a retry without it can reach the fourth attempt in time.
void TestSendMailThread::exceptionStartsNextAttemptAtOnce()
{
    using Outcome = ReportDelivery::Outcome;
    int attempts = 0;
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = ReportDelivery::retry(
        [&attempts]() -> Outcome {
            if (++attempts < 4)
                throw std::runtime_error("broken attempt");
            return Outcome::Delivered;
        },
        60000);
    QCOMPARE(outcome, Outcome::Delivered);
    QCOMPARE(attempts, 4);
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));

    attempts = 0;
    QCOMPARE(ReportDelivery::retry([&attempts]() -> Outcome {
                 ++attempts;
                 throw std::bad_alloc();
             }, 60000),
             Outcome::Deferred);
    QCOMPARE(attempts, ReportDelivery::maxAttempts);
}

QTEST_GUILESS_MAIN(TestSendMailThread)
#include "tst_sendmailthread.moc"
