#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMutex>
#include <QSslConfiguration>
#include <QThread>

#include <atomic>

class QTcpServer;
class QTcpSocket;

// A fake SMTP server on 127.0.0.1 that answers from a script, for exact dialogues. It runs on a
// thread of its own, so the test's thread can drive the blocking client. The first reply is the
// greeting; each later one answers the next command line, or the end of the data after a reply
// to DATA that starts with 354. Replies are raw bytes, line ends included. When the script runs
// out the server stays silent. It serves one connection per script, in order of arrival, and
// lives as long as the object; a connection beyond the scripts is closed at once. Given a TLS
// configuration, it starts TLS after a reply to STARTTLS that starts with 220.
class ScriptedSmtpServer final
{
public:
    explicit ScriptedSmtpServer(const QByteArrayList &replies,
                                const QSslConfiguration &tls = QSslConfiguration());
    explicit ScriptedSmtpServer(const QList<QByteArrayList> &sessions,
                                const QSslConfiguration &tls = QSslConfiguration());
    ~ScriptedSmtpServer();

    quint16 port() const { return m_port; }
    // Holds back every reply to the end of the data this long, as a server that scans a
    // message before it answers. Set before the client connects.
    void setDataReplyDelay(int milliseconds) { m_dataReplyDelay = milliseconds; }
    // Closes the connection of a session (counting from 0) without a reply once this many
    // bytes of its data have come, as a relay that breaks down; cutAtFinalLine closes it when
    // the final "." comes. Set before the client connects.
    static constexpr qint64 cutAtFinalLine = -1;
    void cutData(int session, qint64 afterBytes);

    // The command lines received so far over all connections, without their line ends.
    QByteArrayList commands() const;
    // The commands that came over an encrypted session.
    QByteArrayList encryptedCommands() const;
    // The bytes received between DATA and the final ".", still dot-stuffed.
    QByteArray data() const;
    // The data of each message in order of arrival, as far as it came, still dot-stuffed.
    QByteArrayList messages() const;
    // Messages whose final "." came, answered or not.
    int finishedMessages() const;
    // Messages the server took: ends of data it answered (or will answer) with 250.
    int acceptedMessages() const;
    // Connections accepted, those beyond the scripts included.
    int connections() const;

private:
    void accept();
    void receive();
    void handleLine(const QByteArray &line);
    void endData();
    bool cutsHere(qint64 received) const;
    void replyNext(bool dataMayFollow, bool tlsMayFollow);

    const QList<QByteArrayList> m_sessions;
    const QSslConfiguration m_tls;
    std::atomic<int> m_dataReplyDelay = 0;
    QThread m_thread;
    QTcpServer *m_server;
    QTcpSocket *m_socket = nullptr;
    quint16 m_port = 0;
    int m_session = -1;
    int m_nextReply = 0;
    bool m_inData = false;
    mutable QMutex m_mutex;
    QByteArrayList m_commands;
    QByteArrayList m_encryptedCommands;
    QByteArray m_data;
    QByteArrayList m_messages;
    int m_finished = 0;
    int m_cutSession = -1;
    qint64 m_cutAfter = 0;
    int m_accepted = 0;
    int m_connections = 0;
};
