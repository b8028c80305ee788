#include "mimepart.h"

#include "bodyencoder.h"
#include "headertext.h"

namespace {

QByteArray encodingName(MimePart::Encoding encoding)
{
    switch (encoding) {
    case MimePart::Enc7Bit:
        return QByteArrayLiteral("7bit");
    case MimePart::Enc8Bit:
        return QByteArrayLiteral("8bit");
    case MimePart::EncBase64:
        return QByteArrayLiteral("base64");
    case MimePart::EncQuotedPrintable:
        return QByteArrayLiteral("quoted-printable");
    }
    return QByteArray();
}

} // namespace

MimePart::MimePart(QObject *parent)
    : QObject(parent)
    , m_formatter(76)
{}

void MimePart::addHeaderLine(const QString &line)
{
    m_header += HeaderText::withoutLineBreaks(line) + QLatin1String("\r\n");
}

void MimePart::setContentId(const QString &contentId)
{
    m_contentId = HeaderText::withoutLineBreaks(contentId);
}

void MimePart::setContentName(const QString &contentName)
{
    m_contentName = HeaderText::withoutLineBreaks(contentName);
}

void MimePart::setContentType(const QString &contentType)
{
    m_contentType = HeaderText::withoutLineBreaks(contentType);
}

void MimePart::setCharset(const QString &charset)
{
    m_charset = HeaderText::withoutLineBreaks(charset);
}

QByteArray MimePart::serialize()
{
    return joined(serializedPieces());
}

QByteArrayList MimePart::serializedPieces()
{
    if (!m_prepared)
        prepare();
    return m_serialized;
}

void MimePart::prepare()
{
    serializeWith([this](BodyEncoder &body) { body.write(m_content); });
}

QByteArray MimePart::joined(const QByteArrayList &pieces)
{
    if (pieces.size() == 1)
        return pieces.first();
    return pieces.join();
}

void MimePart::serializeWith(const std::function<void(BodyEncoder &)> &writeBody)
{
    BodyEncoder body(m_encoding, m_formatter);
    writeBody(body);
    m_serialized = QByteArrayList{headerSection()} + body.finish();
    m_serialized.append(QByteArrayLiteral("\r\n"));
    m_prepared = true;
}

QByteArray MimePart::headerSection() const
{
    QString header = QLatin1String("Content-Type: ") + m_contentType;
    if (!m_contentName.isEmpty())
        header += QLatin1String("; name=\"") + m_contentName + QLatin1Char('"');
    if (!m_charset.isEmpty())
        header += QLatin1String("; charset=") + m_charset;
    if (!m_boundary.isEmpty())
        header += QLatin1String("; boundary=") + m_boundary;
    header += QLatin1String("\r\n");
    QByteArray section = header.toUtf8();
    section += "Content-Transfer-Encoding: " + encodingName(m_encoding) + "\r\n";
    if (!m_contentId.isEmpty())
        section += "Content-ID: <" + m_contentId.toUtf8() + ">\r\n";
    section += headerLines().toUtf8() + "\r\n";
    return section;
}
