#include "mimemultipart.h"

#include "bodyencoder.h"

#include <QRandomGenerator>

namespace {

QString contentTypeOf(MimeMultiPart::MultiPartType type)
{
    switch (type) {
    case MimeMultiPart::Mixed:
        return QStringLiteral("multipart/mixed");
    case MimeMultiPart::Digest:
        return QStringLiteral("multipart/digest");
    case MimeMultiPart::Alternative:
        return QStringLiteral("multipart/alternative");
    case MimeMultiPart::Related:
        return QStringLiteral("multipart/related");
    case MimeMultiPart::Report:
        return QStringLiteral("multipart/report");
    case MimeMultiPart::Signed:
        return QStringLiteral("multipart/signed");
    case MimeMultiPart::Encrypted:
        return QStringLiteral("multipart/encrypted");
    }
    return QString();
}

// 128 bits from the system's random source: a boundary must not turn up inside any part, so it
// has to be unpredictable and practically never repeat.
QString randomBoundary()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

MimeMultiPart::MimeMultiPart(MultiPartType type, QObject *parent)
    : MimePart(parent)
{
    setMimeType(type);
    setEncoding(Enc8Bit);
    setBoundary(randomBoundary());
}

void MimeMultiPart::setMimeType(MultiPartType type)
{
    m_type = type;
    setContentType(contentTypeOf(type));
}

void MimeMultiPart::prepare()
{
    const QByteArray boundary = getBoundary().toLatin1();
    QByteArrayList body;
    for (MimePart *part : std::as_const(m_parts)) {
        body.append("--" + boundary + "\r\n");
        part->prepare();
        body.append(part->serializedPieces());
    }
    body.append("--" + boundary + "--\r\n");
    serializeWith([&body](BodyEncoder &encoder) {
        for (const QByteArray &piece : std::as_const(body))
            encoder.write(piece);
    });
}
