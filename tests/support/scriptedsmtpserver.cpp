/*
 * Plays scripted SMTP dialogues on a thread of its own. accept() picks the next script and sends
 * its greeting; after that receive() splits the input into lines, and handleLine() either records
 * a command and calls replyNext(), or collects message data until endData() answers it. The
 * sockets and the script position belong to the server thread. The records that the test's thread
 * reads through the getters are guarded by m_mutex, which is not recursive: accept() and
 * handleLine() take it, so the helpers they call must not.
 */
#include "scriptedsmtpserver.h"

#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <QSslSocket>
#include <QTcpServer>

namespace {

// Accepts every connection as a TLS-capable socket that speaks plain text until told otherwise.
class StartTlsServer final : public QTcpServer
{
protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        // Only sockets that took over the descriptor are queued, so nextPendingConnection() hands
        // out connected QSslSockets.
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer(const QByteArrayList &replies,
                                       const QSslConfiguration &tls)
    : ScriptedSmtpServer(QList<QByteArrayList>{replies}, tls)
{}

ScriptedSmtpServer::ScriptedSmtpServer(const QList<QByteArrayList> &sessions,
                                       const QSslConfiguration &tls)
    : m_sessions(sessions)
    , m_tls(tls)
    , m_server(new StartTlsServer)
{
    m_server->moveToThread(&m_thread);
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
    m_thread.start();
    // Listening must happen on the server's thread. The blocking call needs that thread running
    // already, and it makes m_port final before the constructor returns, so port() needs no lock;
    // a failed listen leaves it 0.
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            if (m_server->listen(QHostAddress::LocalHost))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    // The server and its child sockets have to be destroyed on their own thread, while its event
    // loop still runs; quitting first would leave this call waiting forever.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QByteArrayList ScriptedSmtpServer::commands() const
{
    QMutexLocker locker(&m_mutex);
    return m_commands;
}

QByteArrayList ScriptedSmtpServer::encryptedCommands() const
{
    QMutexLocker locker(&m_mutex);
    return m_encryptedCommands;
}

QByteArray ScriptedSmtpServer::data() const
{
    QMutexLocker locker(&m_mutex);
    return m_data;
}

void ScriptedSmtpServer::cutData(int session, qint64 afterBytes)
{
    QMutexLocker locker(&m_mutex);
    m_cutSession = session;
    m_cutAfter = afterBytes;
}

QByteArrayList ScriptedSmtpServer::messages() const
{
    QMutexLocker locker(&m_mutex);
    return m_messages;
}

int ScriptedSmtpServer::finishedMessages() const
{
    QMutexLocker locker(&m_mutex);
    return m_finished;
}

int ScriptedSmtpServer::acceptedMessages() const
{
    QMutexLocker locker(&m_mutex);
    return m_accepted;
}

int ScriptedSmtpServer::connections() const
{
    QMutexLocker locker(&m_mutex);
    return m_connections;
}

// The previous connection, if still open, gets no more replies, but what its client still says
// (a QUIT after it gave up waiting) is recorded, also when it arrives after the next connection.
void ScriptedSmtpServer::accept()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    QMutexLocker locker(&m_mutex);
    ++m_connections;
    // m_session starts at -1. With two scripts the third connection finds 1 + 1 >= 2 and is
    // dropped, though already counted; the current dialogue goes on undisturbed.
    if (m_session + 1 >= m_sessions.size()) {
        socket->abort();
        return;
    }
    if (m_socket) {
        // Without this, input on the old socket would still call receive(), which reads from
        // whatever m_socket points to by then.
        QObject::disconnect(m_socket, nullptr, m_server, nullptr);
        // A connection left inside a message would have its body lines taken for commands.
        if (!m_inData) {
            QTcpSocket *earlier = m_socket;
            const auto recordEarlier = [this, earlier] {
                while (earlier->canReadLine())
                    m_commands.append(earlier->readLine().chopped(2));
            };
            // Lines that have already arrived may raise no further readyRead, so they are read
            // now, under the lock held here; the handler below runs later and takes its own.
            recordEarlier();
            QObject::connect(earlier, &QIODevice::readyRead, m_server, [this, recordEarlier] {
                QMutexLocker locker(&m_mutex);
                recordEarlier();
            });
        }
    }
    ++m_session;
    m_nextReply = 0;
    m_inData = false;
    m_socket = socket;
    QObject::connect(m_socket, &QIODevice::readyRead, m_server, [this] { receive(); });
    replyNext(false, false);
}

void ScriptedSmtpServer::receive()
{
    while (m_socket->canReadLine())
        handleLine(m_socket->readLine());
}

void ScriptedSmtpServer::handleLine(const QByteArray &line)
{
    QMutexLocker locker(&m_mutex);
    if (m_inData) {
        // Only a lone dot ends the data. A body line that starts with a dot arrives with a second
        // one and is stored that way.
        const bool finalLine = line == ".\r\n";
        if (!finalLine) {
            m_data += line;
            m_messages.last() += line;
        }
        // The final line passes the marker -1 instead of a size, so cutsHere() can tell it from
        // body data.
        if (cutsHere(finalLine ? cutAtFinalLine : m_messages.last().size())) {
            m_inData = false;
            m_socket->abort();
        } else if (finalLine) {
            endData();
        }
        return;
    }
    const QByteArray command = line.endsWith("\r\n") ? line.chopped(2) : line;
    m_commands.append(command);
    // The cast holds because StartTlsServer creates each socket as a QSslSocket.
    if (static_cast<QSslSocket *>(m_socket)->isEncrypted())
        m_encryptedCommands.append(command);
    replyNext(command.toUpper() == "DATA", command.toUpper() == "STARTTLS");
}

// The message counts as taken when the server decides so, whether or not its reply arrives.
bool ScriptedSmtpServer::cutsHere(qint64 received) const
{
    if (m_session != m_cutSession)
        return false;
    // Sizes are checked after whole lines: with a limit of 1000, a message growing from 990 to
    // 1010 bytes is cut at 1010. A shorter message ends normally, since -1 never reaches a limit
    // of 0 or more.
    return m_cutAfter == cutAtFinalLine ? received == cutAtFinalLine : received >= m_cutAfter;
}

void ScriptedSmtpServer::endData()
{
    m_inData = false;
    ++m_finished;
    const QList<QByteArray> &replies = m_sessions.at(m_session);
    if (m_nextReply >= replies.size())
        return;
    const QByteArray reply = replies.at(m_nextReply++);
    m_accepted += reply.startsWith("250") ? 1 : 0;
    // The reply may be due after the socket is gone, hence the guarded pointer. With m_server as
    // context, the timer's action is dropped once the server is deleted.
    const QPointer<QTcpSocket> socket = m_socket;
    QTimer::singleShot(m_dataReplyDelay.load(), m_server, [socket, reply] {
        if (socket)
            socket->write(reply);
    });
}

void ScriptedSmtpServer::replyNext(bool dataMayFollow, bool tlsMayFollow)
{
    const QList<QByteArray> &replies = m_sessions.at(m_session);
    if (m_nextReply >= replies.size())
        return;
    const QByteArray reply = replies.at(m_nextReply++);
    m_socket->write(reply);
    // A refusal of DATA, such as 550, keeps the dialogue in command mode. Only a 354 opens the new
    // entry that handleLine() fills.
    m_inData = dataMayFollow && reply.startsWith("354");
    if (m_inData)
        m_messages.append(QByteArray());
    if (tlsMayFollow && reply.startsWith("220") && !m_tls.isNull()) {
        auto *socket = static_cast<QSslSocket *>(m_socket);
        // The 220 must leave as plain text before the handshake starts, because the client waits
        // for it before it begins TLS.
        socket->flush();
        socket->setSslConfiguration(m_tls);
        socket->startServerEncryption();
    }
}
