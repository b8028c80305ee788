#pragma once

#include "mimepart.h"

#include <QByteArray>

class MimeContentFormatter;

// Encodes a part's body in its transfer encoding block by block and hands each encoded block
// straight to the sink, so that a body of any size passes through without being held whole.
class BodyEncoder final
{
public:
    BodyEncoder(MimePart::Encoding encoding, const MimeContentFormatter &formatter,
                const MimePart::Sink &sink);

    void write(const QByteArray &block);
    // Writes what the last blocks left over: the final Base64 group, a pending line end.
    void finish();

private:
    void writeLines(QByteArray block);
    void writeBase64(const QByteArray &block);
    void emitEncoded(const QByteArray &encoded);

    MimePart::Encoding m_encoding;
    const MimeContentFormatter &m_formatter;
    const MimePart::Sink &m_sink;
    QByteArray m_base64Rest;
    int m_column = 0;
    bool m_afterCR = false;
    bool m_ended = false;
};

// Finds out, block by block, whether a 7bit or 8bit body holds a line longer than SMTP allows
// (998 octets without its line end); such a body has to go out quoted-printable instead.
class LongLineCheck final
{
public:
    static constexpr qsizetype maxLineLength = 998;

    void add(const QByteArray &block);
    bool found() const { return m_found; }

private:
    qsizetype m_column = 0;
    bool m_found = false;
    bool m_ended = false;
};
