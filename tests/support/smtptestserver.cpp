/*
 * Runs a Python SMTP server as a child process and reads its results from the mail folder. start()
 * turns the options into command-line arguments and waits in readPort() until the child prints its
 * port, so a successful start means that port() can be used. The message getters read the folder
 * afresh on each call, so they show what has arrived by then. No pipe carries messages: standard
 * output brings the port and standard error the reason for a failed start.
 */
#include "smtptestserver.h"
#include "filecontent.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

constexpr int startLimitMs = 15000;

QString script()
{
    return QStringLiteral(TOVA_TEST_SUPPORT_DIR "/smtptestserver.py");
}

QString securityName(SmtpTestServer::Security security)
{
    switch (security) {
    case SmtpTestServer::Security::StartTls:
        return QStringLiteral("starttls");
    case SmtpTestServer::Security::OfferedStartTls:
        return QStringLiteral("starttls-offered");
    case SmtpTestServer::Security::ImplicitTls:
        return QStringLiteral("tls");
    case SmtpTestServer::Security::Plain:
        break;
    }
    return QStringLiteral("plain");
}

} // namespace

SmtpTestServer::SmtpTestServer(const QString &mailFolder)
    : m_mailFolder(mailFolder)
{
    // Merged channels could put a warning from Python in front of the PORT line that readPort()
    // expects first.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
}

// Closing its input ends the server; killing is the fallback for a server that hangs.
SmtpTestServer::~SmtpTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SmtpTestServer::start(const Options &options)
{
    QDir().mkpath(m_mailFolder);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments(options));
    if (!m_process.waitForStarted(startLimitMs)) {
        m_error = m_process.errorString();
        return false;
    }
    return readPort();
}

QStringList SmtpTestServer::arguments(const Options &options) const
{
    QStringList arguments{script(), QStringLiteral("--mail-folder"), m_mailFolder,
                          QStringLiteral("--security"), securityName(options.security),
                          QStringLiteral("--lifetime"),
                          QString::number(options.lifetimeSeconds), QStringLiteral("--port"),
                          QString::number(options.port), QStringLiteral("--size-limit"),
                          QString::number(options.sizeLimit)};
    // Without a user name the password and the number of refused logins are not passed on either.
    if (!options.user.isEmpty()) {
        arguments << QStringLiteral("--user") << options.user << QStringLiteral("--password")
                  << options.password << QStringLiteral("--refuse-logins")
                  << QString::number(options.refusedLogins);
    }
    // The option is repeated once per reply, which keeps the order of the list.
    for (const QString &reply : options.dataReplies)
        arguments << QStringLiteral("--data-reply") << reply;
    if (options.security != Security::Plain) {
        arguments << QStringLiteral("--certificate") << options.certificateFile
                  << QStringLiteral("--key") << options.keyFile;
    }
    return arguments;
}

bool SmtpTestServer::readPort()
{
    // One deadline covers the whole wait, so output that comes in pieces cannot extend it. The
    // wait also ends early when the child exits, since waitForReadyRead() then returns false.
    const QDeadlineTimer deadline(startLimitMs);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("SMTP server did not start: ")
                      + QString::fromUtf8(m_process.readAllStandardError());
            return false;
        }
    }
    const QByteArray line = m_process.readLine().trimmed();
    // "PORT 40123" gives 40123. toUShort() returns 0 for text that is no number or is above 65535,
    // so 0 stands for each kind of bad line.
    m_port = line.startsWith("PORT ") ? line.mid(5).toUShort() : 0;
    if (m_port == 0)
        m_error = QStringLiteral("Unexpected output of the SMTP server: ")
                  + QString::fromUtf8(line);
    return m_port != 0;
}

QStringList SmtpTestServer::messageFiles() const
{
    const QDir folder(m_mailFolder);
    QStringList files;
    // Sorting by name gives the order of arrival because the names are zero-padded numbers.
    for (const QString &name : folder.entryList({QStringLiteral("*.eml")}, QDir::Files,
                                                QDir::Name)) {
        files.append(folder.filePath(name));
    }
    return files;
}

QByteArrayList SmtpTestServer::refusedMessages() const
{
    const QDir folder(m_mailFolder);
    QByteArrayList messages;
    for (const QString &name : folder.entryList({QStringLiteral("*.refused")}, QDir::Files,
                                                QDir::Name)) {
        messages.append(fileContent(folder.filePath(name)));
    }
    return messages;
}

QByteArray SmtpTestServer::message(int index) const
{
    const QStringList files = messageFiles();
    // index must not be negative. One past the last message gives an empty array, so a test can
    // ask before the message has come.
    return index < files.size() ? fileContent(files.at(index)) : QByteArray();
}

QJsonObject SmtpTestServer::envelope(int index) const
{
    const QStringList files = messageFiles();
    if (index >= files.size())
        return {};
    QString path = files.at(index);
    // The envelope lies beside its message under the same number: the last four characters of
    // "0001.eml" are replaced to give "0001.json".
    path.replace(path.size() - 4, 4, QStringLiteral(".json"));
    return QJsonDocument::fromJson(fileContent(path)).object();
}
