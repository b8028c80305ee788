/*
 * Writes a MIME part as header, encoded body and closing line end. writeTo() fixes the order and
 * calls transferEncoding(), headerLines(), typeParameters() and writeBody(), through which derived
 * classes supply their differences. prepare() collects that output in m_serialized for serialize()
 * to reuse, while writeTo() itself produces it anew on each call.
 */
#include "mimepart.h"

#include "bodyencoder.h"
#include "headertext.h"

#include <QStringList>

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

void MimePart::setHeader(const QString &header)
{
    m_header.clear();
    if (!header.isEmpty())
        addHeaderLine(header);
}

void MimePart::addHeaderLine(const QString &line)
{
    // Breaks inside the line are dropped before the CR LF is added, so text of several lines is
    // stored as one.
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
    if (!m_prepared)
        prepare();
    return m_serialized;
}

void MimePart::prepare()
{
    // The sink below appends, so bytes of an earlier run must go first.
    m_serialized.clear();
    writeTo([this](const QByteArray &block) { m_serialized += block; });
    m_prepared = true;
}

void MimePart::writeTo(const Sink &sink)
{
    // Chosen once, before the header goes out, because the header has to name the encoding that
    // the body then uses.
    const Encoding encoding = transferEncoding();
    sink(headerSection(encoding));
    BodyEncoder body(encoding, m_formatter, sink);
    writeBody(body);
    // Must precede the last line end: the encoder may still hold an incomplete Base64 group or a
    // pending line end.
    body.finish();
    sink(QByteArrayLiteral("\r\n"));
}

qint64 MimePart::writtenSize()
{
    qint64 size = 0;
    // Counts by doing a complete write, so the cost is that of encoding the body; derived classes
    // can override this with arithmetic.
    writeTo([&size](const QByteArray &block) { size += block.size(); });
    return size;
}

MimePart::Encoding MimePart::transferEncoding() const
{
    // Base64 and quoted-printable bodies are folded by the formatter, so only the other two need
    // the check for long lines.
    if (m_encoding != Enc7Bit && m_encoding != Enc8Bit)
        return m_encoding;
    LongLineCheck check;
    check.add(m_content);
    return check.found() ? EncQuotedPrintable : m_encoding;
}

void MimePart::writeBody(BodyEncoder &body)
{
    body.write(m_content);
}

QByteArray MimePart::headerSection(Encoding encoding) const
{
    QString type = QLatin1String("Content-Type: ") + m_contentType;
    if (!m_contentName.isEmpty())
        type += QLatin1String("; name=\"") + m_contentName + QLatin1Char('"');
    if (!m_charset.isEmpty())
        type += QLatin1String("; charset=") + m_charset;
    if (!m_boundary.isEmpty())
        type += QLatin1String("; boundary=") + m_boundary;
    type += typeParameters();
    QByteArray section = HeaderText::folded(type.toUtf8()) + "\r\n";
    section += "Content-Transfer-Encoding: " + encodingName(encoding) + "\r\n";
    if (!m_contentId.isEmpty())
        section += HeaderText::folded("Content-ID: <" + m_contentId.toUtf8() + '>') + "\r\n";
    // The stored lines end in CR LF, so splitting leaves an empty last piece. Written out, it
    // would be a blank line that ends the header early.
    const QStringList lines = headerLines().split(QLatin1String("\r\n"), Qt::SkipEmptyParts);
    for (const QString &line : lines)
        section += HeaderText::folded(line.toUtf8()) + "\r\n";
    // The blank line that separates the header from the body.
    return section + "\r\n";
}
