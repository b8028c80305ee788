/*
 * Builds a text part, then sets its content type to text/html.
 */
#include "mimehtml.h"

MimeHtml::MimeHtml(const QString &html, QObject *parent)
    : MimeText(html, parent)
{
    setContentType(QStringLiteral("text/html"));
}
