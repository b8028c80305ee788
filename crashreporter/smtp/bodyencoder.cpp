#include "bodyencoder.h"

#include "mimecontentformatter.h"
#include "quotedprintable.h"

#include <utility>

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

BodyEncoder::BodyEncoder(MimePart::Encoding encoding, const MimeContentFormatter &formatter)
    : m_encoding(encoding)
    , m_formatter(formatter)
{}

void BodyEncoder::reserve(qint64 inputSize)
{
    const int lineLength = m_formatter.getMaxLength();
    if (m_encoding != MimePart::EncBase64 || lineLength <= 0)
        return;
    const qint64 characters = (inputSize + 2) / 3 * 4;
    const qint64 lineBreaks = characters > 0 ? (characters - 1) / lineLength * 2 : 0;
    m_encoded.reserve(characters + lineBreaks);
}

void BodyEncoder::write(const QByteArray &block)
{
    switch (m_encoding) {
    case MimePart::Enc7Bit:
    case MimePart::Enc8Bit:
        writeLines(block);
        break;
    case MimePart::EncBase64:
        writeBase64(block);
        break;
    case MimePart::EncQuotedPrintable:
        m_formatter.formatInto(m_encoded, QuotedPrintable::encode(block), true, m_column);
        break;
    }
}

QByteArrayList BodyEncoder::finish()
{
    if (m_encoding == MimePart::EncBase64)
        m_formatter.formatInto(m_encoded, m_base64Rest.toBase64(), false, m_column);
    if (!m_encoded.isEmpty())
        m_pieces.append(m_encoded);
    if (m_afterCR)
        m_pieces.append(QByteArrayLiteral("\n"));
    m_encoded.clear();
    m_base64Rest.clear();
    m_afterCR = false;
    return std::move(m_pieces);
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
    if (hasBareLineEnd(block, m_afterCR))
        m_pieces.append(withCrLf(block, m_afterCR));
    else
        m_pieces.append(block);
    m_afterCR = block.endsWith('\r');
}

void BodyEncoder::writeBase64(const QByteArray &block)
{
    const QByteArray input = m_base64Rest.isEmpty() ? block : m_base64Rest + block;
    const qsizetype whole = input.size() - input.size() % 3;
    const QByteArray wholeGroups = QByteArray::fromRawData(input.constData(), whole);
    m_formatter.formatInto(m_encoded, wholeGroups.toBase64(), false, m_column);
    m_base64Rest = input.mid(whole);
}
