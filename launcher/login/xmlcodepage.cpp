/*
 * Decodes an XML document whose declaration names a Chinese code page. decode() takes the name
 * from declaredEncoding(), has codePageOf() turn it into a number through the table, and converts
 * the whole document with Qt's decoder, or with the platform's conversion where Qt has none. An
 * undeclared or unknown encoding and undecodable bytes alike end in no value.
 */
#include "login/xmlcodepage.h"

#include "platform.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace XmlCodePage {

namespace {

// GB2312 and GBK's other names are read as GBK: Windows writes that superset for all of them.
const struct
{
    const char *name; // in capitals
    unsigned codePage;
} names[] = {
    {"GBK", 936},   {"GB2312", 936},      {"CP936", 936},     {"MS936", 936},
    {"X-GBK", 936}, {"WINDOWS-936", 936}, {"GB18030", 54936}, {"BIG5", 950},
    {"CP950", 950},
};

// The name under which Qt's decoder knows a code page of the table.
const char *decoderName(unsigned codePage)
{
    switch (codePage) {
    case 936:
        return "GBK";
    case 54936:
        return "GB18030";
    default:
        return "Big5";
    }
}

} // namespace

unsigned codePageOf(const QString &encoding)
{
    // Capitals match the table's spelling, so "gb2312" gives 936; an empty name equals no entry
    // and gives 0.
    const QByteArray name = encoding.toUpper().toLatin1();
    for (const auto &entry : names) {
        if (name == entry.name)
            return entry.codePage;
    }
    return 0;
}

QString declaredEncoding(const QByteArray &document)
{
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    // The search stops at the first "?>", so an encoding="..." in the document's body is not taken
    // for the declaration's.
    const qsizetype end = document.indexOf("?>");
    if (end < 0)
        return QString();
    return declaration.match(QString::fromLatin1(document.left(end))).captured(1);
}

std::optional<QString> decode(const QByteArray &document)
{
    const unsigned codePage = codePageOf(declaredEncoding(document));
    if (codePage == 0)
        return std::nullopt;
    QStringDecoder decoder(decoderName(codePage));
    // Bytes that a valid decoder rejects are not tried again with the system's conversion.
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
