#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>

class QIODevice;

// Reads SMTP replies from a device, one complete reply at a time. A server must not be able to
// hold the reader or fill its memory: a line may hold at most maxLineLength octets (its line end
// included), a reply at most maxLines lines, and the whole reply has to be there by the caller's
// deadline however slowly its bytes trickle in.
class SmtpReplyReader final
{
public:
    enum Status {
        Complete,
        // No complete reply by the deadline, or the device has no more data to give.
        NoReply,
        LineTooLong,
        TooManyLines
    };

    struct Reply
    {
        Status status = NoReply;
        // The code of the last line; 0 when it does not start with three digits.
        int code = 0;
        // The reply's lines without their line ends; empty unless the reply is complete.
        QByteArrayList lines;
    };

    static constexpr qsizetype maxLineLength = 1024;
    static constexpr int maxLines = 100;

    explicit SmtpReplyReader(QIODevice *device = nullptr);

    // Takes the next reply from the device, waiting on it for missing bytes until the deadline.
    // After an error the reader starts afresh with the bytes that follow.
    Reply next(QDeadlineTimer deadline);
    // Drops the bytes received and not yet taken as a reply.
    void discardPending();

    // The decimal value of the line's first three characters, 0 when they are not digits.
    static int lineCode(const QByteArray &line);

private:
    Status readAvailable();
    bool readLineEnd();
    Reply takeReply();

    QIODevice *m_device;
    QByteArray m_line;
    QByteArrayList m_lines;
};
