/*
 * Passes bytes both ways between each accepted client and a new connection to the server,
 * recording them under the connection's index. Only connection 0 can be cut, and only once
 * cutFirstAnswerAfter() has set a limit of 0 or more.
 */
#include "cuttingproxy.h"

#include <QTcpSocket>

CuttingProxy::CuttingProxy(quint16 serverPort, QObject *parent)
    : QObject(parent)
    , m_serverPort(serverPort)
{
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, &CuttingProxy::accept);
}

void CuttingProxy::accept()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // The three lists grow together, so this index fits all of them for the proxy's lifetime.
        const int connection = int(m_requests.size());
        m_requests.append(QByteArray());
        m_answerHeads.append(QByteArray());
        m_answerSizes.append(0);
        // As a child of the client socket, it is deleted along with it.
        auto *upstream = new QTcpSocket(client);
        connect(client, &QTcpSocket::readyRead, upstream, [this, connection, client, upstream] {
            const QByteArray data = client->readAll();
            m_requests[connection] += data;
            upstream->write(data); // kept until the connection to the server stands
        });
        connect(upstream, &QTcpSocket::readyRead, client, [=] {
            relayAnswer(connection, client, upstream);
        });
        connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        upstream->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }
}

void CuttingProxy::relayAnswer(int connection, QTcpSocket *client, QTcpSocket *upstream)
{
    QByteArray data = upstream->readAll();
    // With a limit of 1000 and 900 bytes passed on, a block of 300 is cut to 100.
    const bool cutting = connection == 0 && m_cutAfter >= 0
                         && m_answerSizes[connection] + data.size() >= m_cutAfter;
    if (cutting)
        data.truncate(m_cutAfter - m_answerSizes[connection]);
    QByteArray &head = m_answerHeads[connection];
    if (!head.contains("\r\n\r\n"))
        head += data.left(4096);
    m_answerSizes[connection] += data.size();
    m_bytesToClients += data.size();
    client->write(data);
    if (!cutting)
        return;
    // Removes the relay and the disconnect handler before abort() can trigger them.
    upstream->disconnect(client);
    upstream->abort();
    client->disconnectFromHost(); // after what was written has gone out
    emit cut();
}
