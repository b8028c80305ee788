#include "scriptedsmtpserver.h"

#include <QMutexLocker>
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
        if (socket->setSocketDescriptor(descriptor))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

} // namespace

ScriptedSmtpServer::ScriptedSmtpServer(const QByteArrayList &replies,
                                       const QSslConfiguration &tls)
    : m_replies(replies)
    , m_tls(tls)
    , m_server(new StartTlsServer)
{
    m_server->moveToThread(&m_thread);
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
    m_thread.start();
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

QByteArray ScriptedSmtpServer::data() const
{
    QMutexLocker locker(&m_mutex);
    return m_data;
}

void ScriptedSmtpServer::accept()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (m_socket) {
        socket->abort();
        return;
    }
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
        if (line == ".\r\n") {
            m_inData = false;
            replyNext(false, false);
        } else {
            m_data += line;
        }
        return;
    }
    const QByteArray command = line.endsWith("\r\n") ? line.chopped(2) : line;
    m_commands.append(command);
    replyNext(command.toUpper() == "DATA", command.toUpper() == "STARTTLS");
}

void ScriptedSmtpServer::replyNext(bool dataMayFollow, bool tlsMayFollow)
{
    if (m_nextReply >= m_replies.size())
        return;
    const QByteArray reply = m_replies.at(m_nextReply++);
    m_socket->write(reply);
    m_inData = dataMayFollow && reply.startsWith("354");
    if (tlsMayFollow && reply.startsWith("220") && !m_tls.isNull()) {
        auto *socket = static_cast<QSslSocket *>(m_socket);
        socket->flush();
        socket->setSslConfiguration(m_tls);
        socket->startServerEncryption();
    }
}
