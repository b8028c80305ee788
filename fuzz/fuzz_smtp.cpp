// The SMTP server's side of a whole delivery dialogue (greeting, EHLO, AUTH, MAIL, RCPT, DATA,
// the end of the data, QUIT), read reply by reply as the client reads it. Every reply stays
// within the reader's bounds, every result consumes bytes, and nothing complete is left behind.

#include "fuzzcheck.h"
#include "smtpreplyreader.h"

#include <QBuffer>
#include <QDeadlineTimer>

#include <cstddef>
#include <cstdint>

namespace {

void checkComplete(const SmtpReplyReader::Reply &reply)
{
    FUZZ_CHECK(!reply.lines.isEmpty() && reply.lines.size() <= SmtpReplyReader::maxLines);
    for (const QByteArray &line : reply.lines) {
        FUZZ_CHECK(line.size() < SmtpReplyReader::maxLineLength);
        FUZZ_CHECK(!line.contains('\n'));
    }
    FUZZ_CHECK(reply.code >= 0 && reply.code <= 999);
    FUZZ_CHECK(reply.code == 0 || reply.lines.last().left(3).toInt() == reply.code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer server;
    server.setData(reinterpret_cast<const char *>(data), int(size));
    server.open(QIODevice::ReadOnly);
    SmtpReplyReader reader(&server);
    for (;;) {
        const qint64 before = server.pos();
        const SmtpReplyReader::Reply reply = reader.next(QDeadlineTimer(0));
        if (reply.status == SmtpReplyReader::NoReply)
            break;
        FUZZ_CHECK(server.pos() > before); // a reply or an error always takes bytes
        if (reply.status == SmtpReplyReader::Complete)
            checkComplete(reply);
        else
            FUZZ_CHECK(reply.lines.isEmpty());
    }
    // With no complete reply left, every byte was looked at: a reply is never left behind.
    FUZZ_CHECK(server.atEnd());
    return 0;
}
