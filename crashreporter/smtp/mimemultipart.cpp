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

// A related body names the type of its root, the first part, as receivers need it.
QString MimeMultiPart::typeParameters() const
{
    if (m_type != Related || m_parts.isEmpty())
        return QString();
    return QLatin1String("; type=\"") + m_parts.first()->getContentType() + QLatin1Char('"');
}

// The parts' output passes the 8bit encoding unchanged: their lines end in CR LF already.
qint64 MimeMultiPart::writtenSize()
{
    const qint64 boundaryLine = 2 + getBoundary().toLatin1().size() + 2;
    qint64 size = headerSection(transferEncoding()).size();
    for (MimePart *part : std::as_const(m_parts))
        size += boundaryLine + part->writtenSize();
    return size + boundaryLine + 2 + 2; // the closing boundary line, and the line end after it
}

// Every part is written afresh, each time, inside the multipart's own transfer encoding.
void MimeMultiPart::writeBody(BodyEncoder &body)
{
    const QByteArray boundary = getBoundary().toLatin1();
    const Sink intoBody = [&body](const QByteArray &block) { body.write(block); };
    for (MimePart *part : std::as_const(m_parts)) {
        body.write("--" + boundary + "\r\n");
        part->writeTo(intoBody);
    }
    body.write("--" + boundary + "--\r\n");
}
