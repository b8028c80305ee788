#include "login/xmlcodepage.h"

#include "platform.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace XmlCodePage {

unsigned codePageOf(const QString &encoding)
{
    const QString name = encoding.toUpper();
    if (name == QLatin1String("GBK") || name == QLatin1String("GB2312")
        || name == QLatin1String("CP936"))
        return 936; // the superset that Windows writes for both
    if (name == QLatin1String("BIG5") || name == QLatin1String("CP950"))
        return 950;
    return 0;
}

QString declaredEncoding(const QByteArray &document)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const qsizetype end = document.indexOf("?>");
    if (end < 0)
        return QString();
    return declaration.match(QString::fromLatin1(document.left(end))).captured(1);
}

std::optional<QString> decode(const QByteArray &document)
{
    const QString encoding = declaredEncoding(document);
    const unsigned codePage = codePageOf(encoding);
    if (codePage == 0)
        return std::nullopt;
    QStringDecoder decoder(encoding.toLatin1().constData());
    if (decoder.isValid()) {
        const QString text = decoder.decode(document);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    const std::optional<std::string> text =
        tova::platform::codePageToUtf8(document.toStdString(), codePage);
    if (!text)
        return std::nullopt;
    return QString::fromStdString(*text);
}

} // namespace XmlCodePage
