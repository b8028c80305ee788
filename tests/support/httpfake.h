#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A loopback HTTP server for tests, on 127.0.0.1 only. It answers direct requests and, when set
// as http_proxy, proxy requests for any host name, so "mail.<domain>" and the update server can
// both be played by it. Each (host, path) gets its own scripted answer; anything else is a 404.
// It closes by itself after its lifetime.
class HttpFake final : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool chunked = false; // no Content-Length: chunked transfer coding
        bool silent = false;  // take the request and never answer
        int delayMs = 0;      // before the status line
        int pieceSize = 0;    // > 0: the body goes out in pieces of this size...
        int pieceIntervalMs = 0; // ...one every this many milliseconds
    };

    struct Request
    {
        QByteArray method;
        QByteArray target; // as on the request line
        QUrl url;          // absolute, whether asked directly or through the proxy
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool proxied = false;
    };

    explicit HttpFake(int lifetimeMs = 120000, QObject *parent = nullptr);
    ~HttpFake() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // The value for http_proxy.
    QByteArray proxyAddress() const;
    // A direct address of this server.
    QUrl url(const QString &path) const;

    // host is matched without port; a direct request names 127.0.0.1.
    void setAnswer(const QString &host, const QString &path, const Answer &answer);
    void clear();
    QList<Request> requests() const { return m_requests; }
    // Requests seen for host and path (query ignored).
    int count(const QString &host, const QString &path) const;

    static Answer redirectTo(const QByteArray &location, int status = 302);

signals:
    void requestReceived();

private:
    void accept();
    void closeAll();
    void readFrom(QTcpSocket *socket);
    bool takeRequest(QTcpSocket *socket, Request &request);
    void respond(QTcpSocket *socket, const Answer &answer);
    void sendHead(QTcpSocket *socket, const Answer &answer);
    void sendBody(QTcpSocket *socket, const Answer &answer);
    void sendPieces(QTcpSocket *socket, const Answer &answer);
    static QByteArray framed(const QByteArray &data, bool chunked);
    static QString key(const QString &host, const QString &path);

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QString, Answer> m_answers;
    QList<Request> m_requests;
};
