#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>
#include <QSslConfiguration>
#include <QThread>

class QTcpServer;
class QTcpSocket;

// A fake SMTP server on 127.0.0.1 that answers from a script, for exact dialogues. It runs on a
// thread of its own, so the test's thread can drive the blocking client. The first reply is the
// greeting; each later one answers the next command line, or the end of the data after a reply
// to DATA that starts with 354. Replies are raw bytes, line ends included. When the script runs
// out the server stays silent. It serves one connection and lives as long as the object.
// Given a TLS configuration, it starts TLS after a reply to STARTTLS that starts with 220.
class ScriptedSmtpServer final
{
public:
    explicit ScriptedSmtpServer(const QByteArrayList &replies,
                                const QSslConfiguration &tls = QSslConfiguration());
    ~ScriptedSmtpServer();

    quint16 port() const { return m_port; }
    // The command lines received so far, without their line ends.
    QByteArrayList commands() const;
    // The bytes received between DATA and the final ".", still dot-stuffed.
    QByteArray data() const;

private:
    void accept();
    void receive();
    void handleLine(const QByteArray &line);
    void replyNext(bool dataMayFollow, bool tlsMayFollow);

    const QByteArrayList m_replies;
    const QSslConfiguration m_tls;
    QThread m_thread;
    QTcpServer *m_server;
    QTcpSocket *m_socket = nullptr;
    quint16 m_port = 0;
    int m_nextReply = 0;
    bool m_inData = false;
    mutable QMutex m_mutex;
    QByteArrayList m_commands;
    QByteArray m_data;
};
