#include "bodyencoder.h"

#include "mimecontentformatter.h"
#include "quotedprintable.h"

namespace {

// Whether the block holds a CR or an LF that is not part of a CR LF pair. afterCR tells whether
// the text before the block ended in CR.
bool hasBareLineEnd(const QByteArray &block, bool afterCR)
{
    bool previousCR = afterCR;
    for (const char ch : block) {
        if (previousCR != (ch == '\n'))
            return true;
        previousCR = ch == '\r';
    }
    return false;
}

// The block with every bare CR or LF written as CR LF. A CR at the block's end stays alone: the
// next block, or the end of the body, tells whether its LF is still to come.
QByteArray withCrLf(const QByteArray &block, bool afterCR)
{
    QByteArray output;
    output.reserve(block.size() + block.size() / 16 + 2);
    bool previousCR = afterCR;
    for (const char ch : block) {
        if (previousCR && ch != '\n')
            output.append('\n');
        else if (!previousCR && ch == '\n')
            output.append('\r');
        output.append(ch);
        previousCR = ch == '\r';
    }
    return output;
}

} // namespace

BodyEncoder::BodyEncoder(MimePart::Encoding encoding, const MimeContentFormatter &formatter,
                         const MimePart::Sink &sink)
    : m_encoding(encoding)
    , m_formatter(formatter)
    , m_sink(sink)
{}

void BodyEncoder::write(const QByteArray &block)
{
    QByteArray encoded;
    switch (m_encoding) {
    case MimePart::Enc7Bit:
    case MimePart::Enc8Bit:
        writeLines(block);
        return;
    case MimePart::EncBase64:
        writeBase64(block);
        return;
    case MimePart::EncQuotedPrintable:
        m_formatter.formatInto(encoded, QuotedPrintable::encode(block), true, m_column);
        emitEncoded(encoded);
        return;
    }
}

void BodyEncoder::finish()
{
    if (m_encoding == MimePart::EncBase64) {
        QByteArray encoded;
        m_formatter.formatInto(encoded, m_base64Rest.toBase64(), false, m_column);
        emitEncoded(encoded);
        m_base64Rest.clear();
    }
    if (m_afterCR)
        m_sink(QByteArrayLiteral("\n"));
    m_afterCR = false;
}

// 7bit and 8bit bodies end at their first zero byte, and their lines go out with CR LF.
void BodyEncoder::writeLines(QByteArray block)
{
    if (m_ended)
        return;
    const qsizetype zero = block.indexOf('\0');
    if (zero >= 0) {
        block.truncate(zero);
        m_ended = true;
    }
    if (block.isEmpty())
        return;
    m_sink(hasBareLineEnd(block, m_afterCR) ? withCrLf(block, m_afterCR) : block);
    m_afterCR = block.endsWith('\r');
}

void BodyEncoder::writeBase64(const QByteArray &block)
{
    const QByteArray input = m_base64Rest.isEmpty() ? block : m_base64Rest + block;
    const qsizetype whole = input.size() - input.size() % 3;
    const QByteArray wholeGroups = QByteArray::fromRawData(input.constData(), whole);
    QByteArray encoded;
    m_formatter.formatInto(encoded, wholeGroups.toBase64(), false, m_column);
    m_base64Rest = input.mid(whole);
    emitEncoded(encoded);
}

void BodyEncoder::emitEncoded(const QByteArray &encoded)
{
    if (!encoded.isEmpty())
        m_sink(encoded);
}

// Counts as the 7bit and 8bit bodies are sent: up to the first zero byte, CR and LF alike
// ending a line.
void LongLineCheck::add(const QByteArray &block)
{
    for (const char ch : block) {
        if (m_found || m_ended)
            return;
        if (ch == '\0') {
            m_ended = true;
        } else if (ch == '\r' || ch == '\n') {
            m_column = 0;
        } else if (++m_column > maxLineLength) {
            m_found = true;
        }
    }
}
