/*
 * Sends one client an opening and then the same chunk over and over, either at a fixed interval
 * or, with interval 0, as fast as the client reads. All socket work and m_stopped stay on the
 * server's own thread. After the lifetime the writing stops, but the connection stays open.
 */
#include "tricklingpeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Keeps the flood at the client's pace without piling the bytes up in this process.
constexpr qint64 pendingLimit = 1024 * 1024;

} // namespace

TricklingPeer::TricklingPeer(const QByteArray &opening, const QByteArray &chunk, int intervalMs,
                             int lifetimeMs)
    : m_opening(opening)
    , m_chunk(chunk)
    , m_intervalMs(intervalMs)
    , m_lifetimeMs(lifetimeMs)
    , m_server(new QTcpServer)
{
    m_server->moveToThread(&m_thread);
    QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] { accept(); });
    m_thread.start();
    // Blocks until the server listens, so m_port is settled before a caller can ask for it.
    QMetaObject::invokeMethod(
        m_server,
        [this] {
            if (m_server->listen(QHostAddress::LocalHost))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

TricklingPeer::~TricklingPeer()
{
    // The server, its sockets and its timer must be destroyed on their own thread before its event
    // loop ends.
    QMetaObject::invokeMethod(m_server, [this] { delete m_server; },
                              Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void TricklingPeer::accept()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (m_socket) {
        socket->abort();
        return;
    }
    m_socket = socket;
    m_socket->write(m_opening);
    QTimer::singleShot(m_lifetimeMs, m_server, [this] { m_stopped = true; });
    if (m_intervalMs > 0) {
        auto *timer = new QTimer(m_server);
        QObject::connect(timer, &QTimer::timeout, m_server, [this] { writeMore(); });
        timer->start(m_intervalMs);
    } else {
        // Each batch that leaves the buffer triggers the next refill, and the direct call covers
        // an empty opening, which would raise no signal.
        QObject::connect(m_socket, &QIODevice::bytesWritten, m_server, [this] { writeMore(); });
        writeMore();
    }
}

void TricklingPeer::writeMore()
{
    if (m_stopped || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // With an interval this writes one chunk per tick; with 0 it refills up to pendingLimit.
    do {
        m_socket->write(m_chunk);
    } while (m_intervalMs == 0 && m_socket->bytesToWrite() < pendingLimit);
}
