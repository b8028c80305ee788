/*
 * Drives an SmtpClient against local peers and checks what it does on the wire. Most tests hand a
 * list of replies to a ScriptedSmtpServer, let the client connect, log in or send, then compare
 * three things: the returned result, the smtpError signals in the order they came, and the
 * commands the server recorded. A StalledPort and a TricklingPeer stand in where no sensible
 * dialogue takes place. The TLS tests share one certificate, generated before the first test runs.
 * Where a table drives a test, its _data function supplies the rows.
 */
#include "emailaddress.h"
#include "mimemessage.h"
#include "mimetext.h"
#include "scriptedsmtpserver.h"
#include "smtpclient.h"
#include "stalledport.h"
#include "testcertificate.h"
#include "tricklingpeer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Exact dialogues with a scripted server. Replies a test does not expect to be reached are left
// out of the script, so a client that goes on too far meets silence and fails.
namespace {

const QByteArray greeting = "220 tova-test ready\r\n";
// In a multi-line reply a hyphen after the code announces another line and a space marks the last
// one, so the order of these lines matters.
const QByteArray ehloReply = "250-tova-test\r\n250 AUTH PLAIN LOGIN\r\n";
// STARTTLS sits on the last line here, which therefore takes the space; a line added after it
// would need the hyphen moved.
const QByteArray ehloWithStartTls = "250-tova-test\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n";
const QByteArray ok = "250 OK\r\n";
const QString user = QStringLiteral("anna@tova.example");
const QString password = QStringLiteral("s3cret pass");

// Takes the first argument of each recorded signal, in order of emission, and stores it as an int
// so that it compares directly with the QList<int> columns of the tables.
QList<int> errors(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).value<SmtpClient::SmtpError>());
    return result;
}

// Text outside Latin-1 would be lost in the conversion; the user name and password used here are
// plain ASCII.
QByteArray base64(const QString &text)
{
    return text.toLatin1().toBase64();
}

// The receiving side's rule: one leading dot is removed from every line.
QByteArray unstuffed(const QByteArray &data)
{
    // Splitting at the line feed leaves any carriage return at the end of its line, so the join
    // gives back the same line ends. Only one dot goes from each line: "...two" becomes "..two".
    QByteArrayList lines = data.split('\n');
    for (QByteArray &line : lines) {
        if (line.startsWith('.'))
            line.remove(0, 1);
    }
    return lines.join('\n');
}

// A Qt message handler is a plain function without a context argument, so what it collects has to
// live outside the test object. Tests clear the list before they install the handler.
QStringList capturedMessages;

// While this is installed, messages are kept here and not printed; type and context are dropped
// because the tests search the text alone.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    capturedMessages.append(message);
}

} // namespace

class TestSmtpClient final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectDialogue_data();
    void connectDialogue();
    void announcedSizeLimit_data();
    void announcedSizeLimit();
    void connectionNotEstablished_data();
    void connectionNotEstablished();
    void login_data();
    void login();
    void sendMail_data();
    void sendMail();
    void dotStuffing();
    void quitDoesNotWait();
    void quitAfterRefusedGreeting_data();
    void quitAfterRefusedGreeting();
    void refusedStartTlsEndsTheDialogue();
    void plaintextAfterStartTlsReplyIsDropped();
    void misbehavingServerEndsTheAttempt_data();
    void misbehavingServerEndsTheAttempt();
    void dataReplyHasItsOwnLimit();
    void plainConnectionUpgradesWhenItCan_data();
    void plainConnectionUpgradesWhenItCan();

private:
    // Needs the certificate files, so it can be called only after initTestCase() has succeeded.
    QSslConfiguration serverTls() const;

    // Declared before the certificate, so it is destroyed after it and the directory outlives the
    // object that was given its path.
    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificate> m_certificate;

    // A complete mail with one recipient of each kind. The message is given the addresses of its
    // sibling members, so they are declared before it: they exist when it is filled and are
    // destroyed after it. Use a Mail where it was created, since a copy of those pointers would
    // still lead to the first one.
    struct Mail
    {
        EmailAddress sender{QStringLiteral("a@x.example"), QStringLiteral("Anna")};
        EmailAddress to{QStringLiteral("b@x.example"), QStringLiteral("Bob")};
        EmailAddress cc{QStringLiteral("c@x.example")};
        EmailAddress bcc{QStringLiteral("d@x.example")};
        MimeText text;
        MimeMessage message{false};

        explicit Mail(const QString &body)
            : text(body)
        {
            // The order To, Cc, Bcc matters to the tests: the RCPT TO commands are expected for b,
            // c and d in that sequence.
            message.setSender(&sender);
            message.addTo(&to);
            message.addCc(&cc);
            message.addBcc(&bcc);
            message.setSubject(QStringLiteral("Report"));
            message.setContent(&text);
        }
    };
};

// Qt Test calls this once before the other tests, and a failure here keeps them from running, so
// they may rely on the certificate being there.
void TestSmtpClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certificate = std::make_unique<TestCertificate>(m_dir.path());
    QVERIFY2(m_certificate->generate(), qPrintable(m_certificate->errorString()));
}

// The server's side of TLS, with the certificate the test authority signed.
QSslConfiguration TestSmtpClient::serverTls() const
{
    QFile keyFile(m_certificate->keyFile());
    // A failing QVERIFY returns without a value, which a function that returns a configuration
    // cannot do, so a missing key ends the whole program.
    if (!keyFile.open(QIODevice::ReadOnly))
        qFatal("cannot read the server's key");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(QSslCertificate::fromPath(m_certificate->certificateFile()));
    // The key is read through the open file, and the algorithm has to be named: a key of another
    // kind than elliptic curve would load as a null key.
    tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    return tls;
}

// Each entry of "replies" is one step of the script, and the first is the greeting. A refusal
// shows up as one error for every 4xx or 5xx line plus a closing ServerError for the failed
// attempt, while a timeout is reported once.
void TestSmtpClient::connectDialogue_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("responseTimeout");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QByteArrayList>("commands");

    const int generous = 5000;
    const QByteArrayList ehlo{"EHLO localhost"};
    // The 5xx line gives ClientError and the failed attempt adds ServerError. No command is
    // expected, since a refused greeting must stop the client before EHLO.
    QTest::newRow("greeting 554")
        << QByteArrayList{"554 go away\r\n"} << generous << false
        << QList<int>{SmtpClient::ClientError, SmtpClient::ServerError} << QByteArrayList();
    QTest::newRow("greeting 421")
        << QByteArrayList{"421 busy\r\n"} << generous << false
        << QList<int>{SmtpClient::ServerError, SmtpClient::ServerError} << QByteArrayList();
    QTest::newRow("multi-line greeting and EHLO")
        << QByteArrayList{"220-tova-test\r\n220 ready\r\n", ehloReply} << generous << true
        << QList<int>() << ehlo;
    // A code with neither separator nor text after it still counts as the last line of a reply.
    QTest::newRow("bare 250") << QByteArrayList{greeting, "250\r\n"} << generous << true
                              << QList<int>() << ehlo;
    QTest::newRow("multi-line ending in bare 250")
        << QByteArrayList{greeting, "250-tova-test\r\n250\r\n"} << generous << true
        << QList<int>() << ehlo;
    // "25" is too short to hold a code, so the client has to read on and take the "250 OK" that
    // follows as the end.
    QTest::newRow("short line does not end a reply")
        << QByteArrayList{greeting, "25\r\n250 OK\r\n"} << generous << true << QList<int>()
        << ehlo;
    QTest::newRow("EHLO refused")
        << QByteArrayList{greeting, "502 not here\r\n"} << generous << false
        << QList<int>{SmtpClient::ClientError, SmtpClient::ServerError} << ehlo;
    // Two 451 lines give two errors and the failed attempt a third, hence three equal entries.
    QTest::newRow("every 4xx line signalled")
        << QByteArrayList{greeting, "451-a\r\n451 b\r\n"} << generous << false
        << QList<int>{SmtpClient::ServerError, SmtpClient::ServerError, SmtpClient::ServerError}
        << ehlo;
    // With an empty script the row lasts as long as the response timeout, so 200 ms replaces the
    // generous 5000.
    QTest::newRow("no greeting") << QByteArrayList() << 200 << false
                                 << QList<int>{SmtpClient::ResponseTimedOut} << QByteArrayList();
    QTest::newRow("no EHLO reply") << QByteArrayList{greeting} << 200 << false
                                   << QList<int>{SmtpClient::ResponseTimedOut} << ehlo;
}

void TestSmtpClient::connectDialogue()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(int, responseTimeout);
    QFETCH(bool, connected);
    QFETCH(QList<int>, errors);
    QFETCH(QByteArrayList, commands);
    ScriptedSmtpServer server(replies);
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    client.setResponseTimeout(responseTimeout);
    // Attached before connecting, because the errors of interest are raised inside
    // connectToHost().
    QSignalSpy spy(&client, &SmtpClient::smtpError);

    QCOMPARE(client.connectToHost(), connected);

    // The fetched variable "errors" hides the helper of the same name; the leading colons reach
    // past it.
    QCOMPARE(::errors(spy), errors);
    // Retries for a while, as the server may record the last command only after the client has
    // already given up.
    QTRY_COMPARE(server.commands(), commands);
}

// Rows that are not "limited" expect a maximum of 0, which stands for no limit, and so any mail
// fits.
void TestSmtpClient::announcedSizeLimit_data()
{
    QTest::addColumn<QByteArray>("sizeLine"); // in the EHLO reply; "%1": the mail's size + delta
    QTest::addColumn<int>("delta");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<bool>("within");

    QTest::newRow("no SIZE") << QByteArray() << 0 << false << true;
    QTest::newRow("SIZE without a number") << QByteArray("SIZE") << 0 << false << true;
    QTest::newRow("SIZE 0: no limit") << QByteArray("SIZE 0") << 0 << false << true;
    QTest::newRow("SIZE not a number") << QByteArray("SIZE many") << 0 << false << true;
    QTest::newRow("exactly the mail, lower case") << QByteArray("size %1") << 0 << true << true;
    // Two spaces before the number must not upset the parsing, and a limit one byte below the
    // mail's size must already reject it.
    QTest::newRow("one byte short") << QByteArray("SIZE  %1") << -1 << true << false;
}

// The limit counts every byte between DATA and the final ".", the extra line end included.
void TestSmtpClient::announcedSizeLimit()
{
    QFETCH(QByteArray, sizeLine);
    QFETCH(int, delta);
    QFETCH(bool, limited);
    QFETCH(bool, within);
    Mail mail(QStringLiteral("crash report"));
    // Starts at 2 for the line end that follows the message before the final dot. A message of 500
    // bytes thus counts 502: "SIZE 502" lets it pass, and with a delta of -1 "SIZE 501" does not.
    qint64 written = 2;
    mail.message.writeTo([&written](const QByteArray &block) { written += block.size(); });
    const qint64 limit = written + delta;
    // Leaves the line alone in rows without the placeholder, so "SIZE many" goes out as written.
    sizeLine.replace("%1", QByteArray::number(limit));
    // An empty line would be a malformed reply, so the row without SIZE contributes nothing and
    // the EHLO reply shrinks to two lines.
    const QByteArray sizeReply = sizeLine.isEmpty() ? QByteArray() : "250-" + sizeLine + "\r\n";
    const QByteArray ehlo = "250-tova-test\r\n" + sizeReply + "250 AUTH LOGIN\r\n";
    ScriptedSmtpServer server(QByteArrayList{greeting, ehlo});
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());

    QVERIFY(client.connectToHost());

    QCOMPARE(client.getMaxMessageSize(), limited ? limit : 0);
    QCOMPARE(client.withinMaxMessageSize(mail.message), within);
}

// The client reports both cases as ConnectionTimedOut; only the error kept by the socket tells
// them apart.
void TestSmtpClient::connectionNotEstablished_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("socketError");

    QTest::newRow("port that never accepts") << true << int(QAbstractSocket::SocketTimeoutError);
    QTest::newRow("closed port") << false << int(QAbstractSocket::ConnectionRefusedError);
}

void TestSmtpClient::connectionNotEstablished()
{
    QFETCH(bool, listening);
    QFETCH(int, socketError);
    StalledPort stalled;
    QVERIFY(stalled.isValid());
    QTcpServer closed;
    // Listening without naming a port makes the system pick a free one. Once closed, that number
    // belongs to a port where nobody listens, so connecting to it is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    SmtpClient client(QStringLiteral("127.0.0.1"), listening ? stalled.port() : closedPort);
    // Only the row with the stalled port waits this long; a refusal comes back at once.
    client.setConnectionTimeout(300);
    QSignalSpy spy(&client, &SmtpClient::smtpError);

    QVERIFY(!client.connectToHost());

    QCOMPARE(errors(spy), QList<int>{SmtpClient::ConnectionTimedOut});
    QCOMPARE(int(client.getSocket()->error()), socketError);
}

void TestSmtpClient::login_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QByteArrayList>("commands");

    // PLAIN sends everything in one step: a zero byte, the user name, another zero byte and the
    // password, encoded together. The zeros are added as single characters because a string
    // literal would end at them.
    const QByteArray plain = "AUTH PLAIN " + ('\0' + user.toLatin1() + '\0'
                                              + password.toLatin1()).toBase64();
    const QByteArrayList login{"AUTH LOGIN", base64(user), base64(password)};
    // The same line answers both AUTH LOGIN and the user name, so the client cannot depend on the
    // two challenges having different texts.
    const QByteArray challenge = "334 VXNlcm5hbWU6\r\n";
    QTest::newRow("PLAIN accepted") << int(SmtpClient::AuthPlain)
                                    << QByteArrayList{"235 welcome\r\n"} << true << QList<int>()
                                    << QByteArrayList{plain};
    QTest::newRow("PLAIN refused")
        << int(SmtpClient::AuthPlain) << QByteArrayList{"535 no\r\n"} << false
        << QList<int>{SmtpClient::ClientError, SmtpClient::AuthenticationFailed}
        << QByteArrayList{plain};
    QTest::newRow("LOGIN accepted")
        << int(SmtpClient::AuthLogin) << QByteArrayList{challenge, challenge, "235 welcome\r\n"}
        << true << QList<int>() << login;
    // A 235 where a 334 was due counts as failure although it is a success code. No line was a 4xx
    // or 5xx, so AuthenticationFailed stands alone, and the password is never sent: only the first
    // two commands appear.
    QTest::newRow("LOGIN answered 235 after the user name")
        << int(SmtpClient::AuthLogin) << QByteArrayList{challenge, "235 welcome\r\n"} << false
        << QList<int>{SmtpClient::AuthenticationFailed} << login.mid(0, 2);
    // The dialogue stops at the first answer, so neither user name nor password leaves the client.
    QTest::newRow("LOGIN not offered")
        << int(SmtpClient::AuthLogin) << QByteArrayList{"504 unknown\r\n"} << false
        << QList<int>{SmtpClient::ClientError, SmtpClient::AuthenticationFailed}
        << login.mid(0, 1);
    QTest::newRow("LOGIN password refused")
        << int(SmtpClient::AuthLogin) << QByteArrayList{challenge, challenge, "535 no\r\n"}
        << false << QList<int>{SmtpClient::ClientError, SmtpClient::AuthenticationFailed}
        << login;
    QTest::newRow("no reply") << int(SmtpClient::AuthPlain) << QByteArrayList() << false
                              << QList<int>{SmtpClient::ResponseTimedOut,
                                            SmtpClient::AuthenticationFailed}
                              << QByteArrayList{plain};
}

void TestSmtpClient::login()
{
    QFETCH(int, method);
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, accepted);
    QFETCH(QList<int>, errors);
    QFETCH(QByteArrayList, commands);
    ScriptedSmtpServer server(QByteArrayList{greeting, ehloReply} + replies);
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    // The empty script belongs to the "no reply" row, which has to sit out the whole limit; the
    // others get ample time.
    client.setResponseTimeout(replies.isEmpty() ? 200 : 5000);
    client.setUser(user);
    client.setPassword(password);
    client.setAuthMethod(SmtpClient::AuthMethod(method));
    capturedMessages.clear();
    // Installed before connecting, so that the search for the password covers the output of the
    // whole session and not just of login().
    const QtMessageHandler previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(client.connectToHost());
    // Created after connecting, so it holds the errors of login() alone.
    QSignalSpy spy(&client, &SmtpClient::smtpError);

    const bool result = client.login();

    // Put back before the comparisons, since a failing one leaves the function at once.
    qInstallMessageHandler(previousHandler);
    QCOMPARE(result, accepted);
    QCOMPARE(::errors(spy), errors);
    // The first command is the EHLO sent while connecting, which the table leaves out.
    QTRY_COMPARE(server.commands().mid(1), commands);
    const QString output = capturedMessages.join(QLatin1Char('\n'));
    QVERIFY(!output.contains(password));
    // Base64 hides nothing from a reader of the log, so the form that AUTH LOGIN sends is searched
    // for as well.
    QVERIFY(!output.contains(QString::fromLatin1(base64(password))));
}

void TestSmtpClient::sendMail_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QByteArrayList>("commands");

    // One RCPT TO for each recipient, the blind copy included. Rows that fail early cut this list
    // with mid() after the command that was refused.
    const QByteArrayList envelope{"MAIL FROM: <a@x.example>", "RCPT TO: <b@x.example>",
                                  "RCPT TO: <c@x.example>", "RCPT TO: <d@x.example>"};
    // Four replies: one for MAIL FROM and three for the recipients.
    const QByteArrayList accepted{ok, ok, ok, ok};
    const QByteArray goAhead = "354 go ahead\r\n";
    QTest::newRow("accepted") << accepted + QByteArrayList{goAhead, "250 queued\r\n"} << true
                              << QList<int>() << envelope + QByteArrayList{"DATA"};
    QTest::newRow("sender refused") << QByteArrayList{"553 not yours\r\n"} << false
                                    << QList<int>{SmtpClient::ClientError} << envelope.mid(0, 1);
    // The third reply answers the second recipient: MAIL FROM and b are accepted, c is refused.
    // One refusal fails the whole mail, so d is not tried and DATA is not sent.
    QTest::newRow("second recipient refused")
        << QByteArrayList{ok, ok, "550 no such user\r\n"} << false
        << QList<int>{SmtpClient::ClientError} << envelope.mid(0, 3);
    QTest::newRow("recipient deferred") << QByteArrayList{ok, "450 later\r\n"} << false
                                        << QList<int>{SmtpClient::ServerError}
                                        << envelope.mid(0, 2);
    QTest::newRow("DATA refused") << accepted + QByteArrayList{"554 no\r\n"} << false
                                  << QList<int>{SmtpClient::ClientError}
                                  << envelope + QByteArrayList{"DATA"};
    // The refusal comes after the content. The server keeps content apart from commands, so the
    // list looks the same as for an accepted mail.
    QTest::newRow("message refused")
        << accepted + QByteArrayList{goAhead, "552 too big\r\n"} << false
        << QList<int>{SmtpClient::ClientError} << envelope + QByteArrayList{"DATA"};
    QTest::newRow("no reply to the message")
        << accepted + QByteArrayList{goAhead} << false
        << QList<int>{SmtpClient::ResponseTimedOut} << envelope + QByteArrayList{"DATA"};
}

void TestSmtpClient::sendMail()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, sent);
    QFETCH(QList<int>, errors);
    QFETCH(QByteArrayList, commands);
    ScriptedSmtpServer server(QByteArrayList{greeting, ehloReply} + replies);
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    client.setResponseTimeout(1000);
    QVERIFY(client.connectToHost());
    // Created after the successful connection, so only errors raised by sendMail() are counted.
    QSignalSpy spy(&client, &SmtpClient::smtpError);
    Mail mail(QStringLiteral("Hello\r\n"));

    QCOMPARE(client.sendMail(mail.message), sent);

    QCOMPARE(::errors(spy), errors);
    QCOMPARE(server.commands().mid(1), commands);
    // The content on the wire is the serialized message plus one line end, the same two bytes the
    // size limit test adds.
    if (sent)
        QCOMPARE(server.data(), mail.message.serialize() + "\r\n");
}

void TestSmtpClient::dotStuffing()
{
    // After greeting and EHLO come four replies for the envelope, the go-ahead for DATA, and the
    // reply to the finished message.
    ScriptedSmtpServer server({greeting, ehloReply, ok, ok, ok, ok, "354 go\r\n", ok});
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(client.connectToHost());
    // Covers a lone dot as the first body line and again in the middle, a line that already starts
    // with two dots, and a last line without a line end.
    Mail mail(QStringLiteral(".\r\nfirst\r\n.\r\n..two\r\n.three"));

    QVERIFY(client.sendMail(mail.message));

    const QByteArray data = server.data();
    // The blank line ending the headers is part of the pattern, so the first body line is checked
    // too. Every leading dot gains one more: "." becomes "..", "..two" becomes "...two" and
    // ".three" becomes "..three".
    QVERIFY(data.contains("\r\n\r\n..\r\nfirst\r\n..\r\n...two\r\n..three\r\n"));
    QCOMPARE(unstuffed(data), mail.message.serialize() + "\r\n");
    // Had a lone dot ended the content early, the lines after it would have reached the server as
    // commands and DATA would not be the last.
    QCOMPARE(server.commands().last(), QByteArray("DATA"));
}

// The client goes away right after quit(), as on a worker thread without an event loop: the
// command must have been handed to the system by then.
void TestSmtpClient::quitDoesNotWait()
{
    // The script has no answer to QUIT, so a client that waited for one would hang until its
    // timeout and signal an error.
    ScriptedSmtpServer server({greeting, ehloReply});
    auto client = std::make_unique<SmtpClient>(QStringLiteral("127.0.0.1"), server.port());
    client->setResponseTimeout(60000);
    QVERIFY(client->connectToHost());
    QSignalSpy spy(client.get(), &SmtpClient::smtpError);

    client->quit();

    QVERIFY(spy.isEmpty());
    // Destroys the client before the server is asked, so the command can no longer be sent from
    // here on.
    client.reset();
    QTRY_COMPARE(server.commands().last(), QByteArray("QUIT"));
}

// QUIT must follow whatever was sent before the refusal: nothing after a bad greeting, EHLO after
// a good one.
void TestSmtpClient::quitAfterRefusedGreeting_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::newRow("greeting refused") << QByteArrayList{"554 5.3.2 no service here\r\n"}
                                      << QByteArrayList{"QUIT"};
    QTest::newRow("EHLO refused") << QByteArrayList{greeting, "500 5.5.1 unknown\r\n"}
                                  << QByteArrayList{"EHLO localhost", "QUIT"};
}

// A session the server opened ends politely even when it went no further.
void TestSmtpClient::quitAfterRefusedGreeting()
{
    QFETCH(QByteArrayList, replies);
    ScriptedSmtpServer server(replies);
    auto client = std::make_unique<SmtpClient>(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(!client->connectToHost());

    client->quit();

    client.reset();
    QFETCH(QByteArrayList, commands);
    QTRY_COMPARE(server.commands(), commands);
}

// A server that will not encrypt must not get the login in the clear.
void TestSmtpClient::refusedStartTlsEndsTheDialogue()
{
    // The last reply would answer a client that carried on, so going too far shows as an extra
    // command in the list and not as silence.
    ScriptedSmtpServer server({greeting, ehloWithStartTls, "454 TLS not available\r\n", ok});
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port(), SmtpClient::TlsConnection);
    QSignalSpy spy(&client, &SmtpClient::smtpError);

    QVERIFY(!client.connectToHost());

    // The 454 line gives ServerError and the abandoned encryption SecureConnectionFailed. The
    // extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(errors(spy),
             (QList<int>{SmtpClient::ServerError, SmtpClient::SecureConnectionFailed}));
    QCOMPARE(server.commands(), (QByteArrayList{"EHLO localhost", "STARTTLS"}));
}

// Lines slipped in after the "220" to STARTTLS, before the handshake, must not be taken as the
// first replies inside the encrypted session.
void TestSmtpClient::plaintextAfterStartTlsReplyIsDropped()
{
    // Both lines form one scripted reply and so go out together, ahead of the handshake. If the
    // client kept the 554, it would take it for the answer to its second EHLO and fail; the real
    // answer is the last entry.
    ScriptedSmtpServer server({greeting, ehloWithStartTls, "220 go ahead\r\n554 slipped in\r\n",
                               "250 tova-test\r\n"},
                              serverTls());
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port(), SmtpClient::TlsConnection);
    // Without the test authority the server's certificate would not verify and the handshake would
    // fail for another reason than the one tested.
    client.addCaCertificates(m_certificate->caCertificates());
    QSignalSpy spy(&client, &SmtpClient::smtpError);

    QVERIFY(client.connectToHost());

    QVERIFY(spy.isEmpty());
    // EHLO appears twice because the client has to introduce itself again once the session is
    // encrypted.
    QCOMPARE(server.commands(),
             (QByteArrayList{"EHLO localhost", "STARTTLS", "EHLO localhost"}));
}

// A server that never completes its greeting, slowly or with a flood, must end the attempt
// within the reply limit, holding no more than the socket's read buffer.
void TestSmtpClient::misbehavingServerEndsTheAttempt_data()
{
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("error");

    // A whole continuation line arrives every 100 ms, well within the 500 ms limit. A limit that
    // started anew with each line would never run out, so it has to span the entire reply.
    QTest::newRow("dripping greeting") << QByteArray("220-tova-test\r\n")
                                       << QByteArray("220-still there\r\n") << 100
                                       << int(SmtpClient::ResponseTimedOut);
    // The same for single bytes: the line never ends, and arriving data must not extend the time.
    QTest::newRow("dripping line") << QByteArray("220-") << QByteArray("x") << 100
                                   << int(SmtpClient::ResponseTimedOut);
    // Sent without pause, so the client must give up on the amount of data and not on the time,
    // which is why MalformedReply is expected.
    QTest::newRow("endless line") << QByteArray("220-") << QByteArray(64 * 1024, 'x') << 0
                                  << int(SmtpClient::MalformedReply);
    // Here each line is short and complete but the last one never comes, so limiting the length of
    // a line would not be enough.
    QTest::newRow("endless reply") << QByteArray() << QByteArray("220-more\r\n") << 0
                                   << int(SmtpClient::MalformedReply);
}

void TestSmtpClient::misbehavingServerEndsTheAttempt()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, chunk);
    QFETCH(int, intervalMs);
    QFETCH(int, error);
    const int replyLimit = 500;
    const int peerLifetime = 8000;
    TricklingPeer peer(opening, chunk, intervalMs, peerLifetime);
    SmtpClient client(QStringLiteral("127.0.0.1"), peer.port());
    client.setResponseTimeout(replyLimit);
    QSignalSpy spy(&client, &SmtpClient::smtpError);
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!client.connectToHost());

    // The bound is 4000 ms, eight times the reply limit but only half the peer's lifetime, so the
    // client must have stopped by itself and not because the peer went away.
    QVERIFY2(clock.elapsed() < peerLifetime / 2, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(errors(spy), QList<int>{error});
    const QTcpSocket *socket = client.getSocket();
    // Qt takes a read buffer size of 0 as unlimited, so this has to hold for the next check to
    // mean anything.
    QVERIFY(socket->readBufferSize() > 0);
    QVERIFY(socket->bytesAvailable() <= socket->readBufferSize());
}

// The reply to the final "." may take far longer than any other; its limit is separate.
void TestSmtpClient::dataReplyHasItsOwnLimit()
{
    // The script ends with the go-ahead, so the reply to the finished message never comes.
    ScriptedSmtpServer server({greeting, ehloReply, ok, ok, ok, ok, "354 go\r\n"});
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    // Until either limit is set, the two are equal.
    QCOMPARE(client.getDataReplyTimeout(), client.getResponseTimeout());
    // The limits lie far apart, 60 s against 300 ms, so the time taken shows which one was
    // applied: the general one could not finish below the 30 s checked further down.
    client.setResponseTimeout(60000);
    client.setDataReplyTimeout(300);
    QVERIFY(client.connectToHost());
    QSignalSpy spy(&client, &SmtpClient::smtpError);
    Mail mail(QStringLiteral("Hello\r\n"));
    QElapsedTimer clock;
    clock.start();

    QVERIFY(!client.sendMail(mail.message));

    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(errors(spy), QList<int>{SmtpClient::ResponseTimedOut});
    // Using the shorter limit for one reply must leave the general one as it was set.
    QCOMPARE(client.getResponseTimeout(), 60000);
}

void TestSmtpClient::plainConnectionUpgradesWhenItCan_data()
{
    // One list of replies for each connection the client makes, so a row with two lists expects it
    // to connect again.
    QTest::addColumn<QList<QByteArrayList>>("sessions");
    QTest::addColumn<bool>("trusted"); // the client trusts the test authority
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArrayList>("encrypted");
    QTest::addColumn<bool>("warned");

    const QByteArray plainLogin = "AUTH PLAIN " + ('\0' + user.toLatin1() + '\0'
                                                   + password.toLatin1()).toBase64();
    const QByteArray goAhead = "220 go ahead\r\n";
    const QByteArray welcome = "235 welcome\r\n";
    const QByteArrayList afterTls{"EHLO localhost", plainLogin};
    // All four commands appear in the full list, but only the second EHLO and the login may be in
    // the encrypted one.
    QTest::newRow("offered, certificate verifies")
        << QList<QByteArrayList>{{greeting, ehloWithStartTls, goAhead, ok, welcome}} << true
        << QByteArrayList{"EHLO localhost", "STARTTLS"} + afterTls << afterTls << false;
    // The handshake fails after the first three replies, and the second list serves the new
    // connection. STARTTLS is offered there again, but the client must not take it up, so the
    // login follows EHLO directly.
    QTest::newRow("offered, certificate does not verify: afresh in plain")
        << QList<QByteArrayList>{{greeting, ehloWithStartTls, goAhead},
                                 {greeting, ehloWithStartTls, welcome}}
        << false << QByteArrayList{"EHLO localhost", "STARTTLS", "EHLO localhost", plainLogin}
        << QByteArrayList() << true;
    // Unlike with TlsConnection, a refusal is no failure here: the login goes on over the same
    // connection, without a second EHLO and without a warning.
    QTest::newRow("offered, refused") << QList<QByteArrayList>{{greeting, ehloWithStartTls,
                                                                "454 not now\r\n", welcome}}
                                      << true
                                      << QByteArrayList{"EHLO localhost", "STARTTLS",
                                                        plainLogin}
                                      << QByteArrayList() << false;
    QTest::newRow("not offered") << QList<QByteArrayList>{{greeting, ehloReply, welcome}} << true
                                 << QByteArrayList{"EHLO localhost", plainLogin}
                                 << QByteArrayList() << false;
}

// reportConnection=tcp: the login goes over TLS whenever the server offers it with a
// certificate that verifies; a failed handshake costs a new plain connection and a warning.
void TestSmtpClient::plainConnectionUpgradesWhenItCan()
{
    QFETCH(QList<QByteArrayList>, sessions);
    QFETCH(bool, trusted);
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArrayList, encrypted);
    QFETCH(bool, warned);
    ScriptedSmtpServer server(sessions, serverTls());
    // No connection type is given, so the client's default is what these rows exercise.
    SmtpClient client(QStringLiteral("127.0.0.1"), server.port());
    if (trusted)
        client.addCaCertificates(m_certificate->caCertificates());
    capturedMessages.clear();
    const QtMessageHandler previousHandler = qInstallMessageHandler(captureMessage);

    // The login is tried only if connecting worked, and both run while messages are being
    // captured.
    const bool loggedIn = client.connectToHost() && client.login(user, password);

    qInstallMessageHandler(previousHandler);
    QVERIFY(loggedIn);
    QTRY_COMPARE(server.commands(), commands);
    QCOMPARE(server.encryptedCommands(), encrypted);
    // Matches part of the warning's wording, so changing that text in the client means changing it
    // here too.
    const bool warning = std::any_of(capturedMessages.cbegin(), capturedMessages.cend(),
                                     [](const QString &message) {
                                         return message.contains("did not verify");
                                     });
    QCOMPARE(warning, warned);
    QVERIFY(!capturedMessages.join('\n').contains(password));
}

// Runs the tests with a QCoreApplication, which is enough for sockets and timers without a GUI.
// The moc output is included after it because the class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
