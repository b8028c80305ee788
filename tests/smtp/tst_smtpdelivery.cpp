/*
 * Sends complete mails from SmtpClient to SmtpTestServer and checks what the server stored and
 * which errors the client signalled. initTestCase() has to make the certificate first, because
 * startServer() reads its files for every server, plain ones included. A test then starts its own
 * server, builds a client for the same connection type, connects, logs in and sends, in that
 * order. deliver() compares the raw mail and its envelope, while fourAttachmentsArriveIntact() has
 * the stored file parsed and compares the parts.
 */
#include "emailaddress.h"
#include "mimeattachment.h"
#include "mimemessage.h"
#include "mimereadback.h"
#include "mimetext.h"
#include "smtpclient.h"
#include "smtptestserver.h"
#include "testcertificate.h"

#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Whole mails through a real SMTP server on loopback, plain and encrypted.
namespace {

const QString user = QStringLiteral("report@tova.example");
const QString password = QStringLiteral("s3cret pass");

// There is no default case, so a compiler that checks switches over enums can report a connection
// type added later. TcpConnection leaves the switch and gets the plain server at the end.
SmtpTestServer::Security securityFor(SmtpClient::ConnectionType type)
{
    switch (type) {
    case SmtpClient::SslConnection:
        return SmtpTestServer::Security::ImplicitTls;
    case SmtpClient::TlsConnection:
        return SmtpTestServer::Security::StartTls;
    case SmtpClient::TcpConnection:
        break;
    }
    return SmtpTestServer::Security::Plain;
}

// Keeps the errors in the order they were emitted, so comparing the list checks their number and
// sequence as well as their kind.
QList<int> errors(const QSignalSpy &spy)
{
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.at(0).value<SmtpClient::SmtpError>());
    return result;
}

// Rounds up to whole 32-bit words and copies only the first size bytes: 57 bytes take (57 + 3) / 4
// = 15 words, and 57 of their 60 bytes are kept. A size of 0 takes no word and gives an empty
// array.
QByteArray randomBytes(qsizetype size)
{
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator::global()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

} // namespace

class TestSmtpDelivery final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deliver_data();
    void deliver();
    void wrongPassword();
    void firstLoginRefused();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void fourAttachmentsArriveIntact();

private:
    std::unique_ptr<SmtpTestServer> startServer(SmtpClient::ConnectionType type,
                                                int refusedLogins = 0);
    std::unique_ptr<SmtpClient> client(const SmtpTestServer &server,
                                       SmtpClient::ConnectionType type, bool trusted = true);
    QString writeFile(const QString &name, const QByteArray &content);

    // Declared before m_certificate and therefore destroyed after it; the directory and all that
    // was written into it go last.
    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificate> m_certificate;
    // Numbers the mail folders (mail1, mail2 and so on), so a test that counts stored messages
    // never sees those of an earlier server.
    int m_servers = 0;
};

// Qt Test runs this once before the tests and skips them if it fails, so they can use
// m_certificate without checking it.
void TestSmtpDelivery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_certificate = std::make_unique<TestCertificate>(m_dir.filePath(QStringLiteral("tls")));
    QVERIFY2(m_certificate->generate(), qPrintable(m_certificate->errorString()));
}

// A server that could not start is returned all the same, with only a warning logged; deliver()
// notices it by a port of 0. The first refusedLogins logins are turned down even with the right
// password.
std::unique_ptr<SmtpTestServer> TestSmtpDelivery::startServer(SmtpClient::ConnectionType type,
                                                              int refusedLogins)
{
    const QString folder = m_dir.filePath(QStringLiteral("mail%1").arg(++m_servers));
    auto server = std::make_unique<SmtpTestServer>(folder);
    SmtpTestServer::Options options;
    options.user = user;
    options.password = password;
    options.refusedLogins = refusedLogins;
    options.security = securityFor(type);
    options.certificateFile = m_certificate->certificateFile();
    options.keyFile = m_certificate->keyFile();
    options.lifetimeSeconds = 60;
    if (!server->start(options))
        qWarning("%s", qPrintable(server->errorString()));
    return server;
}

// With trusted false the client is not given the test's CA certificates, which is the only
// difference between a handshake that must succeed and one that must fail.
std::unique_ptr<SmtpClient> TestSmtpDelivery::client(const SmtpTestServer &server,
                                                     SmtpClient::ConnectionType type, bool trusted)
{
    auto client = std::make_unique<SmtpClient>(QStringLiteral("localhost"), server.port(), type);
    if (trusted)
        client->addCaCertificates(m_certificate->caCertificates());
    return client;
}

// QVERIFY returns without a value and so cannot be used here; a failed write ends the whole run
// instead. The QFile is closed, and its buffer flushed, on return, before a caller opens the path
// again.
QString TestSmtpDelivery::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestSmtpDelivery::deliver_data()
{
    QTest::addColumn<int>("connectionType");
    QTest::addColumn<int>("method");

    const QList<QPair<const char *, int>> types{{"TCP", SmtpClient::TcpConnection},
                                                {"STARTTLS", SmtpClient::TlsConnection},
                                                {"TLS", SmtpClient::SslConnection}};
    // Three connection types times two login methods give six rows. The enums travel as int and
    // deliver() casts them back.
    for (const auto &[typeName, type] : types) {
        QTest::addRow("%s, AUTH PLAIN", typeName) << type << int(SmtpClient::AuthPlain);
        QTest::addRow("%s, AUTH LOGIN", typeName) << type << int(SmtpClient::AuthLogin);
    }
}

void TestSmtpDelivery::deliver()
{
    QFETCH(int, connectionType);
    QFETCH(int, method);
    const auto type = SmtpClient::ConnectionType(connectionType);
    const auto server = startServer(type);
    QVERIFY(server->port());
    const auto smtp = client(*server, type);
    // Addresses and parts are declared before the message that is given pointers to them, so they
    // are destroyed after it.
    EmailAddress sender(user, QStringLiteral("Crash Reporter"));
    EmailAddress to(QStringLiteral("ops@tova.example"));
    EmailAddress cc(QStringLiteral("dev@tova.example"), QStringLiteral("Developers"));
    EmailAddress bcc(QStringLiteral("audit@tova.example"));
    // A lone dot would end the mail in SMTP and a leading dot has to be doubled on the way, so
    // these lines show whether the text survives the transfer.
    MimeText text(QStringLiteral("Line one\n.\n.dot first\nlast"));
    MimeAttachment attachment(new QFile(writeFile(QStringLiteral("tovacrash.log"),
                                                  randomBytes(1000))));
    MimeMessage message;
    message.setSender(&sender);
    message.addTo(&to);
    message.addCc(&cc);
    message.addBcc(&bcc);
    message.setSubject(QStringLiteral("tova crash report(from anna@tova.example)"));
    message.addPart(&text);
    message.addPart(&attachment);
    // Set up before connecting, so an error at any step of the session, quit() included, fails the
    // empty-list check below.
    QSignalSpy spy(smtp.get(), &SmtpClient::smtpError);

    QVERIFY(smtp->connectToHost());
    QVERIFY(smtp->login(user, password, SmtpClient::AuthMethod(method)));
    QVERIFY(smtp->sendMail(message));
    smtp->quit();

    QCOMPARE(errors(spy), QList<int>());
    QCOMPARE(server->messageFiles().size(), 1);
    // The stored mail has to equal the serialized one plus one final CRLF. Since serialize() runs
    // here after the sending, it must yield the same bytes again.
    QCOMPARE(server->message(0), message.serialize() + "\r\n");
    const QJsonObject envelope = server->envelope(0);
    QCOMPARE(envelope.value(QLatin1String("mail_from")).toString(), user);
    // The Bcc address must be among the envelope's recipients, or its mail would not be delivered;
    // the order is To, Cc, Bcc. The extra parentheses keep the macro from splitting the list at
    // its commas.
    QCOMPARE(envelope.value(QLatin1String("rcpt_tos")).toArray(),
             (QJsonArray{"ops@tova.example", "dev@tova.example", "audit@tova.example"}));
    QCOMPARE(envelope.value(QLatin1String("auth_mechanism")).toString(),
             QLatin1String(method == SmtpClient::AuthPlain ? "PLAIN" : "LOGIN"));
    QCOMPARE(envelope.value(QLatin1String("auth_login")).toString(), user);
    QCOMPARE(envelope.value(QLatin1String("tls")).toBool(), type != SmtpClient::TcpConnection);
}

void TestSmtpDelivery::wrongPassword()
{
    const auto server = startServer(SmtpClient::TcpConnection);
    const auto smtp = client(*server, SmtpClient::TcpConnection);
    QVERIFY(smtp->connectToHost());
    // Created after the connection stands, so the list holds only what login() emits.
    QSignalSpy spy(smtp.get(), &SmtpClient::smtpError);

    QVERIFY(!smtp->login(user, QStringLiteral("guess"), SmtpClient::AuthLogin));

    // One refused login emits two errors, the general one first; code that counts signals must
    // expect both.
    QCOMPARE(errors(spy), (QList<int>{SmtpClient::ClientError, SmtpClient::AuthenticationFailed}));
}

// The switch that lets the crash reporter's tests see an attempt fail and a later one succeed.
void TestSmtpDelivery::firstLoginRefused()
{
    // Both clients send the right password, so only the server's count of one refusal tells them
    // apart. They use separate connections, so that count has to outlast the first.
    const auto server = startServer(SmtpClient::TcpConnection, 1);
    const auto first = client(*server, SmtpClient::TcpConnection);
    const auto second = client(*server, SmtpClient::TcpConnection);

    QVERIFY(first->connectToHost());
    QVERIFY(!first->login(user, password, SmtpClient::AuthLogin));
    QVERIFY(second->connectToHost());
    QVERIFY(second->login(user, password, SmtpClient::AuthLogin));
}

void TestSmtpDelivery::untrustedCertificate_data()
{
    QTest::addColumn<int>("connectionType");

    QTest::newRow("STARTTLS") << int(SmtpClient::TlsConnection);
    QTest::newRow("TLS") << int(SmtpClient::SslConnection);
}

void TestSmtpDelivery::untrustedCertificate()
{
    QFETCH(int, connectionType);
    const auto type = SmtpClient::ConnectionType(connectionType);
    const auto server = startServer(type);
    const auto smtp = client(*server, type, false);
    QSignalSpy spy(smtp.get(), &SmtpClient::smtpError);

    // The failure must come from connectToHost() itself, before any login could send the password.
    QVERIFY(!smtp->connectToHost());

    QCOMPARE(errors(spy), QList<int>{SmtpClient::SecureConnectionFailed});
}

// Attachments of 0 bytes, 1 byte, one Base64 line and 5 MiB, read back by Python's parser.
void TestSmtpDelivery::fourAttachmentsArriveIntact()
{
    // Divided by three the sizes leave remainders 0, 1, 0 and 2, so every form of Base64 padding
    // occurs. 57 bytes become 57 / 3 * 4 = 76 characters, a full line.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("empty.bin"), QByteArray()},
        {QStringLiteral("one.bin"), randomBytes(1)},
        {QStringLiteral("line.bin"), randomBytes(57)},
        {QStringLiteral("large.bin"), randomBytes(5 * 1024 * 1024)}};
    // The message gets raw pointers, which stay valid while the vector grows because each
    // attachment has its own heap block. Declared before the message, the vector also outlives it.
    std::vector<std::unique_ptr<MimeAttachment>> attachments;
    MimeMessage message;
    EmailAddress mailbox(user);
    message.setSender(&mailbox);
    message.addTo(&mailbox);
    message.setSubject(QStringLiteral("tova crash report(from report@tova.example)"));
    for (const auto &[name, content] : files) {
        attachments.push_back(std::make_unique<MimeAttachment>(new QFile(writeFile(name,
                                                                                   content))));
        message.addPart(attachments.back().get());
    }
    const auto server = startServer(SmtpClient::TcpConnection);
    const auto smtp = client(*server, SmtpClient::TcpConnection);

    QVERIFY(smtp->connectToHost());
    QVERIFY(smtp->login(user, password, SmtpClient::AuthLogin));
    QVERIFY(smtp->sendMail(message));
    smtp->quit();

    QCOMPARE(server->messageFiles().size(), 1);
    MimeReadBack mail;
    QVERIFY2(mail.parse(server->messageFiles().first()), qPrintable(mail.errorString()));
    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.contentType(), QStringLiteral("multipart/related"));
    const QList<MimeReadBack::Part> parts = mail.parts();
    // Guards the loop: with fewer parts than files, parts.at(i) would go out of range.
    QCOMPARE(parts.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        QCOMPARE(parts.at(i).fileName, files.at(i).first);
        QCOMPARE(parts.at(i).disposition, QStringLiteral("attachment"));
        QCOMPARE(parts.at(i).contentType, QStringLiteral("application/octet-stream"));
        // Compared with == so that a failure reports the file's name.
        QVERIFY2(parts.at(i).body == files.at(i).second, qPrintable(files.at(i).first));
    }
}

QTEST_GUILESS_MAIN(TestSmtpDelivery)
#include "tst_smtpdelivery.moc"
