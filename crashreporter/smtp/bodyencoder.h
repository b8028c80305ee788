#pragma once

#include "mimepart.h"

#include <QByteArray>
#include <QByteArrayList>

class MimeContentFormatter;

// Writes a part's body in its transfer encoding, block by block, so that a large file is never
// held twice: the encoded text grows in one buffer, and 7bit/8bit blocks that need no change are
// kept as shared pieces instead of being copied.
class BodyEncoder final
{
public:
    BodyEncoder(MimePart::Encoding encoding, const MimeContentFormatter &formatter);

    // Sizes the buffer for an input of this many bytes, so that it never has to grow by copying.
    void reserve(qint64 inputSize);
    void write(const QByteArray &block);
    QByteArrayList finish();

private:
    void writeLines(QByteArray block);
    void writeBase64(const QByteArray &block);

    MimePart::Encoding m_encoding;
    const MimeContentFormatter &m_formatter;
    QByteArrayList m_pieces;
    QByteArray m_encoded;
    QByteArray m_base64Rest;
    int m_column = 0;
    bool m_afterCR = false;
    bool m_ended = false;
};
