#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// A real SMTP server (aiosmtpd) on 127.0.0.1 at a free port, for as long as this object lives
// and never longer than its lifetime. Each accepted message lands in the mail folder.
class SmtpTestServer final
{
public:
    // OfferedStartTls offers STARTTLS without requiring it.
    enum class Security { Plain, StartTls, OfferedStartTls, ImplicitTls };

    struct Options
    {
        // With a user name the server offers AUTH PLAIN and LOGIN and requires a login.
        QString user;
        QString password;
        // The first this many login attempts are refused whatever they carry.
        int refusedLogins = 0;
        // StartTls also requires STARTTLS before the login; both need a certificate and key.
        Security security = Security::Plain;
        QString certificateFile;
        QString keyFile;
        int lifetimeSeconds = 120;
        // 0: a free port of the system's choice.
        quint16 port = 0;
        // Announced in the EHLO reply (SIZE) and enforced with 552; 0: no limit.
        qint64 sizeLimit = 0;
        // Replies to the end of the first messages' data, one per message, in place of taking
        // them; "cut" closes the connection without a reply.
        QStringList dataReplies;
    };

    explicit SmtpTestServer(const QString &mailFolder);
    ~SmtpTestServer();

    bool start() { return start(Options()); }
    bool start(const Options &options);
    quint16 port() const { return m_port; }
    QString errorString() const { return m_error; }

    // The received messages in order of arrival, as files ("0001.eml", ...).
    QStringList messageFiles() const;
    // The bytes the server stored for message index (counting from 0), dots unstuffed.
    QByteArray message(int index) const;
    // The messages answered from Options::dataReplies, in order, as the server received them.
    QByteArrayList refusedMessages() const;
    // mail_from, rcpt_tos, auth_mechanism, auth_login and tls of that message.
    QJsonObject envelope(int index) const;

private:
    QStringList arguments(const Options &options) const;
    bool readPort();

    QString m_mailFolder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
};
