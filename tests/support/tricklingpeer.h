#pragma once

#include <QByteArray>
#include <QThread>

class QTcpServer;
class QTcpSocket;

// A server on 127.0.0.1 that never finishes a reply: once a client connects it writes its
// opening bytes, then the same chunk again and again, every interval, or with an interval of 0
// as fast as the client takes it. It stops writing after its lifetime, so a client that would
// wait for ever still comes back. It runs on a thread of its own beside the blocking client.
class TricklingPeer final
{
public:
    TricklingPeer(const QByteArray &opening, const QByteArray &chunk, int intervalMs,
                  int lifetimeMs);
    ~TricklingPeer();

    quint16 port() const { return m_port; }

private:
    void accept();
    void writeMore();

    const QByteArray m_opening;
    const QByteArray m_chunk;
    const int m_intervalMs;
    const int m_lifetimeMs;
    QThread m_thread;
    QTcpServer *m_server;
    QTcpSocket *m_socket = nullptr;
    bool m_stopped = false;
    quint16 m_port = 0;
};
