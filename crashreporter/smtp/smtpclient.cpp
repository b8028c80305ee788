#include "smtpclient.h"

#include "logcategories.h"

#include "emailaddress.h"
#include "headertext.h"
#include "mimemessage.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

namespace {

// The message goes out in slices, and the socket's buffer is kept small, so that a large
// attachment is never held in memory whole.
constexpr qsizetype sliceSize = 256 * 1024;
constexpr qint64 socketBufferLimit = 1024 * 1024;
// Replies are short; a server that sends more than this at once waits until it is read.
constexpr qint64 socketReadBufferSize = 16 * 1024;

// Appends the bytes with a "." put before every line that starts with one, so that no line of
// the message ends the data early. atLineStart carries over from slice to slice.
void appendDotStuffed(QByteArray &output, const char *data, qsizetype size, bool &atLineStart)
{
    const char *position = data;
    const char *end = data + size;
    while (position < end) {
        if (atLineStart && *position == '.')
            output.append('.');
        const auto *lineFeed = static_cast<const char *>(std::memchr(position, '\n',
                                                                     end - position));
        const char *runEnd = lineFeed ? lineFeed + 1 : end;
        output.append(position, runEnd - position);
        atLineStart = lineFeed != nullptr;
        position = runEnd;
    }
}

} // namespace

SmtpClient::SmtpClient(const QString &host, int port, ConnectionType connectionType,
                       QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
    , m_connectionType(connectionType)
{
    createSocket();
}

void SmtpClient::setConnectionType(ConnectionType connectionType)
{
    m_connectionType = connectionType;
    delete m_socket;
    createSocket();
}

void SmtpClient::setName(const QString &name)
{
    m_name = HeaderText::withoutLineBreaks(name);
}

void SmtpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_caCertificates += certificates;
}

// A plain connection gets a socket that can start TLS later, when the system has TLS at all.
void SmtpClient::createSocket()
{
    if (m_connectionType == TcpConnection && !QSslSocket::supportsSsl())
        m_socket = new QTcpSocket(this);
    else
        m_socket = new QSslSocket(this);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &SmtpClient::socketStateChanged);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &SmtpClient::socketError);
    connect(m_socket, &QIODevice::readyRead, this, &SmtpClient::socketReadyRead);
    m_socket->setReadBufferSize(socketReadBufferSize);
    m_replyReader = SmtpReplyReader(m_socket);
}

// A listener on the path learns nothing more from the plain session after a failed upgrade
// than without one, so the connection type "tcp" still reaches a server without a valid
// certificate.
bool SmtpClient::connectToHost()
{
    const Session session = openSession(m_connectionType == TcpConnection);
    if (session != Session::TlsUnverified)
        return session == Session::Ready;
    const QList<QSslError> errors = static_cast<QSslSocket *>(m_socket)->sslHandshakeErrors();
    qCWarning(mailLog, "The server's certificate did not verify (%s); going on without TLS",
              qUtf8Printable(errors.isEmpty() ? m_socket->errorString()
                                              : errors.first().errorString()));
    delete m_socket;
    createSocket();
    return openSession(false) == Session::Ready;
}

SmtpClient::Session SmtpClient::openSession(bool upgradeWhenOffered)
{
    if (!openConnection())
        return Session::Failed;
    try {
        waitForResponse(m_responseTimeout);
        m_greeted = true;
        if (m_responseCode != 220) {
            emit smtpError(ServerError);
            return Session::Failed;
        }
        if (!sayHello())
            return Session::Failed;
        if (m_connectionType == TlsConnection)
            return startTls() ? Session::Ready : Session::Failed;
        return upgradeWhenOffered ? this->upgradeWhenOffered() : Session::Ready;
    } catch (const ResponseTimeoutException &) {
        return Session::Failed;
    }
}

bool SmtpClient::openConnection()
{
    if (m_connectionType == SslConnection)
        return openEncryptedConnection();
    m_socket->connectToHost(m_host, quint16(m_port));
    if (m_socket->waitForConnected(m_connectionTimeout))
        return true;
    emit smtpError(ConnectionTimedOut);
    return false;
}

bool SmtpClient::openEncryptedConnection()
{
    QSslSocket *socket = trustingSocket();
    socket->connectToHostEncrypted(m_host, quint16(m_port));
    if (socket->waitForEncrypted(m_connectionTimeout))
        return true;
    const bool refusedTls = !socket->sslHandshakeErrors().isEmpty()
                            || socket->error() == QAbstractSocket::SslHandshakeFailedError;
    emit smtpError(refusedTls ? SecureConnectionFailed : ConnectionTimedOut);
    return false;
}

// The socket of an encrypted connection, trusting the system's authorities and the added ones.
// Adding authorities to a configuration stops it from loading the system's on demand, so they
// are then given together.
QSslSocket *SmtpClient::trustingSocket()
{
    auto *socket = static_cast<QSslSocket *>(m_socket);
    if (m_caCertificates.isEmpty())
        return socket;
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates()
                                    + m_caCertificates);
    socket->setSslConfiguration(configuration);
    return socket;
}

bool SmtpClient::sayHello()
{
    if (!command(QLatin1String("EHLO ") + m_name, 250)) {
        emit smtpError(ServerError);
        return false;
    }
    // A missing or unreadable number, like "SIZE 0", sets no limit.
    m_maxMessageSize = std::max<qint64>(0, extension("SIZE").value(1).toLongLong());
    return true;
}

bool SmtpClient::startTls()
{
    const Upgrade upgrade = upgradeToTls();
    if (upgrade == Upgrade::Refused || upgrade == Upgrade::HandshakeFailed)
        emit smtpError(SecureConnectionFailed);
    return upgrade == Upgrade::Encrypted;
}

// A server that does not offer STARTTLS, or refuses it, keeps the plain session.
SmtpClient::Session SmtpClient::upgradeWhenOffered()
{
    if (!qobject_cast<QSslSocket *>(m_socket) || extension("STARTTLS").isEmpty())
        return Session::Ready;
    switch (upgradeToTls()) {
    case Upgrade::Encrypted:
    case Upgrade::Refused:
        return Session::Ready;
    case Upgrade::HandshakeFailed:
        return Session::TlsUnverified;
    case Upgrade::HelloRefused:
        break;
    }
    return Session::Failed;
}

// The EHLO reply names one extension per line after its code, followed by its parameters. The
// words of the extension's line, the keyword first; none when the server does not offer it.
QByteArrayList SmtpClient::extension(const QByteArray &keyword) const
{
    for (const QByteArray &line : m_replyLines) {
        const QByteArrayList words = line.mid(4).simplified().split(' ');
        if (words.first().compare(keyword, Qt::CaseInsensitive) == 0)
            return words;
    }
    return QByteArrayList();
}

// Whatever the server sent before the handshake is dropped, so that nobody on the path can slip
// replies into the encrypted session. The server forgets the first EHLO, so it is said again.
SmtpClient::Upgrade SmtpClient::upgradeToTls()
{
    if (!command(QStringLiteral("STARTTLS"), 220))
        return Upgrade::Refused;
    QSslSocket *socket = trustingSocket();
    m_replyReader.discardPending();
    socket->startClientEncryption();
    if (!socket->waitForEncrypted(m_connectionTimeout))
        return Upgrade::HandshakeFailed;
    return sayHello() ? Upgrade::Encrypted : Upgrade::HelloRefused;
}

bool SmtpClient::login()
{
    return login(m_user, m_password, m_authMethod);
}

bool SmtpClient::login(const QString &user, const QString &password, AuthMethod method)
{
    try {
        const bool accepted = method == AuthLogin ? authenticateLogin(user, password)
                                                  : authenticatePlain(user, password);
        if (accepted)
            return true;
    } catch (const ResponseTimeoutException &) {
    }
    emit smtpError(AuthenticationFailed);
    return false;
}

bool SmtpClient::authenticatePlain(const QString &user, const QString &password)
{
    const QByteArray token = '\0' + user.toLatin1() + '\0' + password.toLatin1();
    return command(QLatin1String("AUTH PLAIN ") + QLatin1String(token.toBase64()), 235);
}

bool SmtpClient::authenticateLogin(const QString &user, const QString &password)
{
    return command(QStringLiteral("AUTH LOGIN"), 334)
           && command(QLatin1String(user.toLatin1().toBase64()), 334)
           && command(QLatin1String(password.toLatin1().toBase64()), 235);
}

bool SmtpClient::sendMail(MimeMessage &message)
{
    try {
        return sendEnvelope(message) && command(QStringLiteral("DATA"), 354)
               && sendContent(message);
    } catch (const ResponseTimeoutException &) {
        return false;
    }
}

// Display names stay out of the envelope; every recipient, Bcc included, gets an RCPT.
bool SmtpClient::sendEnvelope(const MimeMessage &message)
{
    const EmailAddress *sender = message.getSender();
    const QString from = sender ? sender->getAddress() : QString();
    if (!command(QLatin1String("MAIL FROM: <") + from + QLatin1Char('>'), 250))
        return false;
    for (const auto type : {MimeMessage::To, MimeMessage::Cc, MimeMessage::Bcc}) {
        for (const EmailAddress *recipient : message.getRecipients(type)) {
            const QString to = QLatin1String("RCPT TO: <") + recipient->getAddress()
                               + QLatin1Char('>');
            if (!command(to, 250))
                return false;
        }
    }
    return true;
}

// The message goes out as it is written, a block at a time, so that its attachments stream
// from their files through the encoder to the socket.
bool SmtpClient::sendContent(MimeMessage &message)
{
    bool atLineStart = true;
    const auto send = [this, &atLineStart](const QByteArray &block) {
        writeData(block, atLineStart);
    };
    message.writeTo(send);
    send(QByteArrayLiteral("\r\n"));
    sendMessage(QStringLiteral("."));
    // Only what the system took has a chance to arrive; until then a cut loses the message.
    waitUntilBufferAtMost(0);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        emit smtpError(ResponseTimedOut);
        throw ResponseTimeoutException(); // lost before the end: the message did not go out
    }
    emit messageWritten();
    waitForResponse(getDataReplyTimeout());
    return m_responseCode == 250;
}

void SmtpClient::writeData(const QByteArray &block, bool &atLineStart)
{
    QByteArray slice;
    for (qsizetype offset = 0; offset < block.size(); offset += sliceSize) {
        slice.clear();
        const qsizetype size = std::min(sliceSize, block.size() - offset);
        appendDotStuffed(slice, block.constData() + offset, size, atLineStart);
        m_socket->write(slice);
        waitUntilBufferAtMost(socketBufferLimit);
    }
}

// A server that stops taking data for as long as a reply may take counts as not answering.
void SmtpClient::waitUntilBufferAtMost(qint64 bytes)
{
    while (m_socket->bytesToWrite() > bytes) {
        if (!m_socket->waitForBytesWritten(m_responseTimeout)) {
            emit smtpError(ResponseTimedOut);
            throw ResponseTimeoutException();
        }
    }
}

// The data ends with one more line end than the message holds (see sendContent).
bool SmtpClient::withinMaxMessageSize(MimeMessage &message) const
{
    return m_maxMessageSize == 0 || message.writtenSize() + 2 <= m_maxMessageSize;
}

// Only a session that the server opened with a greeting is closed with QUIT.
void SmtpClient::quit()
{
    if (!m_greeted || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    sendMessage(QStringLiteral("QUIT"));
    // Without an event loop nothing else would hand the command to the system before the
    // socket goes away with the client.
    m_socket->flush();
}

bool SmtpClient::command(const QString &text, int expectedCode)
{
    return command(text, expectedCode, m_responseTimeout);
}

bool SmtpClient::command(const QString &text, int expectedCode, int timeout)
{
    sendMessage(text);
    waitForResponse(timeout);
    return m_responseCode == expectedCode;
}

void SmtpClient::sendMessage(const QString &text)
{
    m_socket->write(text.toUtf8() + "\r\n");
}

// The whole reply has to come within the time-out, counted from now, right after its command:
// a server that trickles a byte at a time cannot stretch it.
void SmtpClient::waitForResponse(int timeout)
{
    m_responseCode = 0;
    m_responseText.clear();
    const SmtpReplyReader::Reply reply = m_replyReader.next(QDeadlineTimer(timeout));
    switch (reply.status) {
    case SmtpReplyReader::Complete:
        m_replyLines = reply.lines;
        for (const QByteArray &line : reply.lines)
            signalReplyLine(line);
        // The code alone: a reply's text may echo what was sent.
        qCInfo(mailLog, "SMTP reply %d", m_responseCode);
        return;
    case SmtpReplyReader::NoReply:
        emit smtpError(ResponseTimedOut);
        break;
    case SmtpReplyReader::LineTooLong:
    case SmtpReplyReader::TooManyLines:
        emit smtpError(MalformedReply);
        break;
    }
    throw ResponseTimeoutException();
}

void SmtpClient::signalReplyLine(const QByteArray &line)
{
    m_responseText = QString::fromUtf8(line);
    m_responseCode = SmtpReplyReader::lineCode(line);
    if (m_responseCode / 100 == 4)
        emit smtpError(ServerError);
    else if (m_responseCode / 100 == 5)
        emit smtpError(ClientError);
}

void SmtpClient::socketStateChanged(QAbstractSocket::SocketState state)
{
    Q_UNUSED(state)
}

void SmtpClient::socketError(QAbstractSocket::SocketError error)
{
    Q_UNUSED(error)
}

void SmtpClient::socketReadyRead() {}
