#include "sandbox.h"

#include "crashreport.h"
#include "mimereadback.h"
#include "reportoutbox.h"
#include "smtptestserver.h"
#include "testcertificate.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

#include <memory>

// TLS against the system's own certificate store. A test authority is added to a copy of the
// system's certificate folder the way an administrator adds one (a file and its hashed link),
// and that copy is mounted over /etc/ssl/certs in a private mount namespace for one program;
// the same program with an unchanged copy shows what the system trusts without it. Needs root
// for the namespace.
namespace {

const QString mailbox = QStringLiteral("crashreport@tova.example");
const QString password = QStringLiteral("s3cret");
const QString systemCertificates = QStringLiteral("/etc/ssl/certs");
constexpr int limitMs = 30000;

bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (process.waitForFinished(limitMs) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    *error = program + ": " + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

} // namespace

class TestSystemTrustStore final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemStoreDecides_data();
    void systemStoreDecides();
    void reportOverStartTls_data();
    void reportOverStartTls();

private:
    bool makeStore(const QString &folder, bool withTestAuthority, QString *error);
    // Runs program with the chosen store mounted as the system's; its exit status.
    int runWithStore(bool withTestAuthority, const QString &program,
                     const QStringList &arguments, const QProcessEnvironment &env);
    std::unique_ptr<SmtpTestServer> startServer(SmtpTestServer::Security security);

    QTemporaryDir m_dir;
    std::unique_ptr<TestCertificate> m_authority;
    std::unique_ptr<TestCertificate> m_otherAuthority;
    int m_servers = 0;
};

void TestSystemTrustStore::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root");
    QVERIFY(m_dir.isValid());
    m_authority = std::make_unique<TestCertificate>(m_dir.filePath("authority"));
    QVERIFY2(m_authority->generate(), qPrintable(m_authority->errorString()));
    m_otherAuthority = std::make_unique<TestCertificate>(m_dir.filePath("other"));
    QVERIFY2(m_otherAuthority->generate(), qPrintable(m_otherAuthority->errorString()));
    QString error;
    QVERIFY2(makeStore(m_dir.filePath("trusting"), true, &error), qPrintable(error));
    QVERIFY2(makeStore(m_dir.filePath("plain"), false, &error), qPrintable(error));
}

// A copy of the system's folder; the trusting one also holds the test authority as its own
// file, in the bundle, and under the hashed name OpenSSL looks up.
bool TestSystemTrustStore::makeStore(const QString &folder, bool withTestAuthority,
                                     QString *error)
{
    if (!run("cp", {"-a", systemCertificates, folder}, error))
        return false;
    if (!withTestAuthority)
        return true;
    QFile authority(m_authority->caFile());
    QFile bundle(folder + "/ca-certificates.crt");
    if (!authority.open(QIODevice::ReadOnly) || !bundle.open(QIODevice::Append)) {
        *error = "cannot read the authority or extend the bundle";
        return false;
    }
    const QByteArray pem = authority.readAll();
    bundle.write(pem);
    bundle.close();
    QFile own(folder + "/tova-test-authority.pem");
    if (!own.open(QIODevice::WriteOnly) || own.write(pem) != pem.size()) {
        *error = "cannot add the authority";
        return false;
    }
    own.close();
    return run("openssl", {"rehash", folder}, error);
}

int TestSystemTrustStore::runWithStore(bool withTestAuthority, const QString &program,
                                       const QStringList &arguments,
                                       const QProcessEnvironment &env)
{
    const QString store = m_dir.filePath(withTestAuthority ? "trusting" : "plain");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start("unshare",
                  QStringList{"--mount", "--", "sh", "-c",
                              "mount --bind \"$1\" " + systemCertificates
                                  + " && shift && exec \"$@\"",
                              "sh", store, program}
                      + arguments);
    if (!process.waitForFinished(limitMs * 2) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    return process.exitCode();
}

std::unique_ptr<SmtpTestServer>
TestSystemTrustStore::startServer(SmtpTestServer::Security security)
{
    auto server = std::make_unique<SmtpTestServer>(m_dir.filePath(
        QStringLiteral("mail%1").arg(++m_servers)));
    SmtpTestServer::Options options;
    options.user = mailbox;
    options.password = password;
    options.security = security;
    options.certificateFile = m_authority->certificateFile();
    options.keyFile = m_authority->keyFile();
    options.lifetimeSeconds = 60;
    if (!server->start(options))
        qWarning("%s", qPrintable(server->errorString()));
    return server;
}

void TestSystemTrustStore::systemStoreDecides_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<bool>("systemTrusts");
    QTest::addColumn<QString>("given"); // certificates given to the client
    QTest::addColumn<bool>("connects");
    for (const char *connection : {"ssl", "starttls"}) {
        QTest::addRow("%s, system trusts", connection) << connection << true << "" << true;
        QTest::addRow("%s, nobody trusts", connection) << connection << false << "" << false;
        QTest::addRow("%s, system trusts, another given", connection)
            << connection << true << "other" << true;
        QTest::addRow("%s, only another given", connection)
            << connection << false << "other" << false;
        QTest::addRow("%s, only given", connection) << connection << false << "authority"
                                                    << true;
    }
}

// The same server, signed by the test authority: trusted exactly when the system or the
// caller trusts that authority.
void TestSystemTrustStore::systemStoreDecides()
{
    QFETCH(QString, connection);
    QFETCH(bool, systemTrusts);
    QFETCH(QString, given);
    QFETCH(bool, connects);
    const auto server = startServer(connection == "ssl" ? SmtpTestServer::Security::ImplicitTls
                                                        : SmtpTestServer::Security::StartTls);
    QVERIFY(server->port());
    QStringList arguments{connection, QString::number(server->port())};
    if (given == "other")
        arguments << m_otherAuthority->caFile();
    else if (given == "authority")
        arguments << m_authority->caFile();
    const QString probe = QCoreApplication::applicationDirPath() + "/smtpprobe";

    QCOMPARE(runWithStore(systemTrusts, probe, arguments,
                          QProcessEnvironment::systemEnvironment()),
             connects ? 0 : 1);
}

void TestSystemTrustStore::reportOverStartTls_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<bool>("systemTrusts");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("starttls, system trusts the server's authority") << "starttls" << true << true;
    QTest::newRow("starttls, system does not") << "starttls" << false << false;
    QTest::newRow("tcp, system trusts the server's authority") << "tcp" << true << true;
    QTest::newRow("tcp, system does not: plain") << "tcp" << false << true;
}

// The crash reporter's run without a window: with reportConnection=starttls the report arrives
// over the encrypted session when the system trusts the server, and stays kept when it does
// not; with tcp, against a server that offers STARTTLS without requiring it, the report
// arrives encrypted exactly when the system trusts the server, and in plain text otherwise.
void TestSystemTrustStore::reportOverStartTls()
{
    QFETCH(QString, connection);
    QFETCH(bool, systemTrusts);
    QFETCH(bool, delivered);
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    const auto server = startServer(connection == "tcp" ? SmtpTestServer::Security::OfferedStartTls
                                                        : SmtpTestServer::Security::StartTls);
    QVERIFY(server->port());
    const QString program = sandbox.installProgram("TovaCrashR.exe");
    QVERIFY(!program.isEmpty());
    sandbox.writeDeployment(
        {{"crashreporter",
          {{"reportServerHost", "localhost"},
           {"reportServerPort", QString::number(server->port())},
           {"reportMailbox", mailbox},
           {"reportPassword", password},
           {"reportConnection", connection}}}});
    const ReportOutbox outbox(sandbox.home() + "/tova/crashreports");
    QString folder;
    {
        const std::unique_ptr<QLockFile> lock = outbox.createReport(&folder);
        QVERIFY(lock);
        QVERIFY(CrashReport::save(folder, sandbox.temp(), "alice@tova.example", "over TLS"));
    }

    QCOMPARE(runWithStore(systemTrusts, program, {"--send-pending"}, sandbox.environment()), 0);

    QCOMPARE(server->messageFiles().size(), delivered ? 1 : 0);
    QCOMPARE(outbox.reports(), delivered ? QStringList() : QStringList{folder});
    if (!delivered)
        return;
    QCOMPARE(server->envelope(0).value("tls").toBool(), systemTrusts);
    MimeReadBack mail;
    QVERIFY2(mail.parse(server->messageFiles().first()), qPrintable(mail.errorString()));
    QCOMPARE(mail.parts().size(), 4);
    QCOMPARE(mail.parts().last().body, "over TLS");
}

QTEST_GUILESS_MAIN(TestSystemTrustStore)
#include "tst_systemtruststore.moc"
