#pragma once

#include "smtpreplyreader.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <optional>

class MimeMessage;
class QSslSocket;
class QTcpSocket;

// Sends one mail through an SMTP server: connectToHost(), login(), sendMail(), quit(). Every
// step writes its command and blocks until the reply has come or a time-out has passed, so the
// client belongs on a worker thread and needs no event loop. Failures come as false results and
// smtpError signals. Credentials are never written anywhere but to the server.
class SmtpClient final : public QObject
{
    Q_OBJECT

public:
    // SslConnection speaks TLS from the first byte; TlsConnection upgrades a plain connection
    // with STARTTLS after EHLO. Both verify the server's certificate and fail without it.
    // TcpConnection upgrades with STARTTLS when the server offers it and its certificate
    // verifies; otherwise it goes on in plain text, connecting afresh after a failed handshake.
    enum ConnectionType { TcpConnection, SslConnection, TlsConnection };
    Q_ENUM(ConnectionType)
    enum AuthMethod { AuthPlain, AuthLogin };
    Q_ENUM(AuthMethod)
    enum SmtpError {
        ConnectionTimedOut,
        ResponseTimedOut,
        AuthenticationFailed,
        ServerError,
        ClientError,
        SecureConnectionFailed,
        // A reply line longer than 1 KiB, or a reply of more than 100 lines.
        MalformedReply
    };
    Q_ENUM(SmtpError)

    // Thrown by the wait for a reply when no usable reply came: none in time, or one that broke
    // the limits on its size. The operation that waited catches it.
    class ResponseTimeoutException
    {};

    explicit SmtpClient(const QString &host = QStringLiteral("localhost"), int port = 25,
                        ConnectionType connectionType = TcpConnection, QObject *parent = nullptr);

    QString getHost() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }
    int getPort() const { return m_port; }
    void setPort(int port) { m_port = port; }
    ConnectionType getConnectionType() const { return m_connectionType; }
    void setConnectionType(ConnectionType connectionType);
    QString getName() const { return m_name; }
    void setName(const QString &name);
    QString getUser() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    QString getPassword() const { return m_password; }
    void setPassword(const QString &password) { m_password = password; }
    AuthMethod getAuthMethod() const { return m_authMethod; }
    void setAuthMethod(AuthMethod method) { m_authMethod = method; }
    int getConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int milliseconds) { m_connectionTimeout = milliseconds; }
    int getResponseTimeout() const { return m_responseTimeout; }
    void setResponseTimeout(int milliseconds) { m_responseTimeout = milliseconds; }
    // The limit for the reply to the end of the data, which a server may take long to give
    // after a large message; the response time-out unless set.
    int getDataReplyTimeout() const { return m_dataReplyTimeout.value_or(m_responseTimeout); }
    void setDataReplyTimeout(int milliseconds) { m_dataReplyTimeout = milliseconds; }
    // The last reply line read, without its line end; empty, and code 0, when the last command
    // got no usable reply.
    QString getResponseText() const { return m_responseText; }
    int getResponseCode() const { return m_responseCode; }
    QTcpSocket *getSocket() const { return m_socket; }
    // The largest message the server takes, as its EHLO reply announced it (SIZE); 0 when it
    // announced no limit.
    qint64 getMaxMessageSize() const { return m_maxMessageSize; }
    // Whether the message, as sendMail() writes it, stays within that limit.
    bool withinMaxMessageSize(MimeMessage &message) const;
    // Trusted when verifying the server's certificate, besides the system's authorities.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    bool connectToHost();
    bool login();
    bool login(const QString &user, const QString &password, AuthMethod method = AuthPlain);
    bool sendMail(MimeMessage &message);
    // Sends QUIT without waiting for the reply, once the server has greeted, after a refusal
    // as after a delivery; nothing when the connection is gone.
    void quit();

signals:
    void smtpError(SmtpClient::SmtpError error);
    // The whole message and its final "." have been handed to the system; from here on a
    // missing reply leaves it unknown whether the server took the message.
    void messageWritten();

public slots:
    void socketStateChanged(QAbstractSocket::SocketState state);
    void socketError(QAbstractSocket::SocketError error);
    void socketReadyRead();

private:
    enum class Session { Ready, Failed, TlsUnverified };
    enum class Upgrade { Encrypted, Refused, HandshakeFailed, HelloRefused };

    void createSocket();
    Session openSession(bool upgradeWhenOffered);
    bool openConnection();
    bool openEncryptedConnection();
    QSslSocket *trustingSocket();
    bool sayHello();
    bool startTls();
    Session upgradeWhenOffered();
    QByteArrayList extension(const QByteArray &keyword) const;
    Upgrade upgradeToTls();
    bool authenticatePlain(const QString &user, const QString &password);
    bool authenticateLogin(const QString &user, const QString &password);
    bool sendEnvelope(const MimeMessage &message);
    bool sendContent(MimeMessage &message);
    void writeData(const QByteArray &block, bool &atLineStart);
    void waitUntilBufferAtMost(qint64 bytes);
    bool command(const QString &text, int expectedCode);
    bool command(const QString &text, int expectedCode, int timeout);
    void sendMessage(const QString &text);
    void waitForResponse(int timeout);
    void signalReplyLine(const QByteArray &line);

    QTcpSocket *m_socket = nullptr;
    SmtpReplyReader m_replyReader;
    QString m_host;
    int m_port;
    ConnectionType m_connectionType;
    QString m_name = QStringLiteral("localhost");
    QString m_user;
    QString m_password;
    AuthMethod m_authMethod = AuthPlain;
    int m_connectionTimeout = 5000;
    int m_responseTimeout = 5000;
    std::optional<int> m_dataReplyTimeout;
    QString m_responseText;
    int m_responseCode = 0;
    QByteArrayList m_replyLines;
    qint64 m_maxMessageSize = 0;
    bool m_greeted = false;
    QList<QSslCertificate> m_caCertificates;
};
