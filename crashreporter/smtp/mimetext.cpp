/*
 * Turns the current text into UTF-8 content at each write, so an earlier setText() still counts.
 */
#include "mimetext.h"

MimeText::MimeText(const QString &text, QObject *parent)
    : MimePart(parent)
    , m_text(text)
{
    setContentType(QStringLiteral("text/plain"));
    setCharset(QStringLiteral("utf-8"));
    setEncoding(Enc8Bit);
}

void MimeText::writeTo(const Sink &sink)
{
    setContent(m_text.toUtf8());
    MimePart::writeTo(sink);
}
