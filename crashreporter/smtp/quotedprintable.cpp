/*
 * Encodes byte by byte without state: both encoders share one test for literal bytes and one
 * escape routine, differing only in a few characters.
 */
#include "quotedprintable.h"

namespace {

bool isLiteral(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 && value <= 0x7E && byte != '=';
}

void appendEscaped(QByteArray &output, char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    // Where char is signed, 0xC3 would be negative and index before the table; unsigned, it splits
    // into 12 and 3, giving "=C3".
    const auto value = static_cast<unsigned char>(byte);
    output.append('=');
    output.append(digits[value >> 4]);
    output.append(digits[value & 0x0F]);
}

} // namespace

QByteArray QuotedPrintable::encode(const QByteArray &input)
{
    QByteArray output;
    output.reserve(input.size());
    for (const char byte : input) {
        if (isLiteral(byte))
            output.append(byte);
        else
            appendEscaped(output, byte);
    }
    return output;
}

QByteArray QuotedPrintable::encodeWord(const QByteArray &input)
{
    QByteArray output;
    output.reserve(input.size());
    for (const char byte : input) {
        // Space comes first because isLiteral() accepts it and would let it through unchanged.
        if (byte == ' ')
            output.append('_');
        else if (isLiteral(byte) && byte != ':' && byte != '?' && byte != '_')
            output.append(byte);
        else
            appendEscaped(output, byte);
    }
    return output;
}
