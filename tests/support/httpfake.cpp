/*
 * Plays scripted HTTP answers to sockets served entirely from the event loop. Bytes of each
 * connection gather in its buffer until takeRequest() can cut out a whole request; readFrom() then
 * records it, looks up the answer by lower-case host plus path, and hands it to respond(). From
 * there the head and the body go out, after which the socket is closed. Nothing moves unless the
 * thread's event loop turns.
 */
#include "httpfake.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

HttpFake::HttpFake(int lifetimeMs, QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpFake::accept);
    m_server.listen(QHostAddress::LocalHost);
    QTimer::singleShot(lifetimeMs, this, &HttpFake::closeAll);
}

HttpFake::~HttpFake()
{
    // The sockets must go while m_buffers still exists, since their slots use it.
    closeAll();
}

void HttpFake::closeAll()
{
    m_server.close();
    // The keys are copied first because the map is emptied before the loop. Dropping the
    // connections to this object before abort() keeps the disconnected handler from running in the
    // middle of the clean-up. A second call, from the destructor after the lifetime timer, finds
    // no sockets left.
    const QList<QTcpSocket *> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

QByteArray HttpFake::proxyAddress() const
{
    return "http://127.0.0.1:" + QByteArray::number(port());
}

QUrl HttpFake::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpFake::setAnswer(const QString &host, const QString &path, const Answer &answer)
{
    // Setting the same host and path again replaces the earlier answer.
    m_answers.insert(key(host, path), answer);
}

void HttpFake::clear()
{
    m_answers.clear();
    m_requests.clear();
}

int HttpFake::count(const QString &host, const QString &path) const
{
    int seen = 0;
    for (const Request &request : m_requests)
        seen += key(request.url.host(), request.url.path()) == key(host, path) ? 1 : 0;
    return seen;
}

HttpFake::Answer HttpFake::redirectTo(const QByteArray &location, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = "moved";
    answer.headers.append({"Location", location});
    return answer;
}

QString HttpFake::key(const QString &host, const QString &path)
{
    // Host names ignore case but paths do not: "Mail.Example.ORG" with "/A" becomes
    // "mail.example.org/A".
    return host.toLower() + path;
}

void HttpFake::accept()
{
    // One newConnection signal may stand for several waiting connections, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HttpFake::readFrom(QTcpSocket *socket)
{
    // A request may arrive in several readyRead signals; until it is complete the bytes stay in
    // the buffer and nothing is recorded.
    m_buffers[socket].append(socket->readAll());
    Request request;
    if (!takeRequest(socket, request))
        return;
    m_requests.append(request);
    const Answer answer = m_answers.value(key(request.url.host(), request.url.path()),
                                          Answer{404, "no such file"});
    respond(socket, answer);
    // respond() only schedules the answer, even with a delay of 0, so listeners hear of the
    // request before the head is written.
    emit requestReceived();
}

// Leaves the buffer untouched and returns false until the blank line and the full body have
// arrived. With headEnd at 50 and a Content-Length of 10, that takes 50 + 4 + 10 = 64 bytes;
// exactly those are then removed, and later bytes stay.
bool HttpFake::takeRequest(QTcpSocket *socket, Request &request)
{
    QByteArray &buffer = m_buffers[socket];
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // The first line is the request line. Splitting at '\n' leaves a '\r' on the lines, which
    // trimmed() removes.
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
    }
    // Without the header the value is empty and converts to 0, so the request ends at the blank
    // line.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (buffer.size() < headEnd + 4 + length)
        return false;
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    request.proxied = request.target.startsWith("http://");
    request.url = QUrl::fromEncoded(request.proxied ? request.target
                                                    : "http://" + request.headers.value("host")
                                                          + request.target);
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    return true;
}

void HttpFake::respond(QTcpSocket *socket, const Answer &answer)
{
    if (answer.silent)
        return;
    // With the socket as context, the pending answer is dropped if the socket is deleted during
    // the delay. The answer is captured by copy, so a later setAnswer() or clear() does not change
    // it.
    QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] {
        sendHead(socket, answer);
        sendBody(socket, answer);
    });
}

void HttpFake::sendHead(QTcpSocket *socket, const Answer &answer)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' '
                      + reason(answer.status) + "\r\n";
    head += answer.chunked ? QByteArray("Transfer-Encoding: chunked\r\n")
                           : "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    for (const auto &header : answer.headers)
        head += header.first + ": " + header.second + "\r\n";
    socket->write(head + "Connection: close\r\n\r\n");
}

void HttpFake::sendBody(QTcpSocket *socket, const Answer &answer)
{
    if (answer.pieceSize > 0) {
        sendPieces(socket, answer);
        return;
    }
    // An empty chunk would end the body, so an empty body sends just the closing chunk.
    if (!answer.chunked)
        socket->write(answer.body);
    else if (!answer.body.isEmpty())
        socket->write(framed(answer.body, true));
    if (answer.chunked)
        socket->write(framed(QByteArray(), true)); // the last chunk
    // Closes only after the bytes still waiting have been written.
    socket->disconnectFromHost();
}

void HttpFake::sendPieces(QTcpSocket *socket, const Answer &answer)
{
    // The timer belongs to the socket and dies with it, so a client that leaves early ends the
    // sending.
    auto *timer = new QTimer(socket);
    // The count is shared because it must outlive this call and be the same in every run of the
    // lambda.
    auto sent = std::make_shared<qsizetype>(0);
    const auto sendNext = [socket, timer, answer, sent] {
        const QByteArray piece = answer.body.mid(*sent, answer.pieceSize);
        *sent += piece.size();
        socket->write(framed(piece, answer.chunked));
        if (*sent < answer.body.size())
            return;
        timer->stop();
        // For an empty body the first piece was already the "0" chunk that ends it; a second one
        // must not follow.
        if (answer.chunked && !piece.isEmpty())
            socket->write(framed(QByteArray(), true));
        socket->disconnectFromHost();
    };
    connect(timer, &QTimer::timeout, socket, sendNext);
    // Started before the first piece, because a body that fits into one piece stops the timer
    // inside sendNext().
    timer->start(answer.pieceIntervalMs);
    sendNext(); // the first piece goes out with the head, so a stall can follow data

}

QByteArray HttpFake::framed(const QByteArray &data, bool chunked)
{
    if (!chunked)
        return data;
    // The size is in hexadecimal: 26 bytes give "1a", and empty data gives "0\r\n\r\n", the end of
    // a chunked body.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}
