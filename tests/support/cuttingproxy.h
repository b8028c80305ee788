#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

class QTcpSocket;

// A loopback TCP relay in front of a real server that can break the first connection off: after
// a set number of bytes of the server's answer the client's connection is closed, as a flaky
// network would. It records what each connection asked and how much of the answers it passed on.
class CuttingProxy final : public QObject
{
    Q_OBJECT

public:
    explicit CuttingProxy(quint16 serverPort, QObject *parent = nullptr);

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    void cutFirstAnswerAfter(qint64 bytes) { m_cutAfter = bytes; }

    // Per connection, in order: the request's bytes and the head of the answer.
    QList<QByteArray> requests() const { return m_requests; }
    QList<QByteArray> answerHeads() const { return m_answerHeads; }
    qint64 bytesToClients() const { return m_bytesToClients; }

signals:
    void cut();

private:
    void accept();
    void relayAnswer(int connection, QTcpSocket *client, QTcpSocket *upstream);

    QTcpServer m_server;
    quint16 m_serverPort;
    qint64 m_cutAfter = -1;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_answerHeads;
    QList<qint64> m_answerSizes;
    qint64 m_bytesToClients = 0;
};
