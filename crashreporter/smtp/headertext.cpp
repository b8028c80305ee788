#include "headertext.h"

#include "quotedprintable.h"

#include <QByteArrayList>
#include <QStringView>

#include <algorithm>

namespace {

constexpr qsizetype maxWordLength = 75;
constexpr qsizetype preferredLineLength = 78;
// A word this long goes out as encoded words, which can be folded; a line may hold 998 octets.
constexpr qsizetype maxPlainWordLength = 900;

QByteArray wordPrefix(HeaderText::WordEncoding encoding)
{
    return encoding == HeaderText::WordEncoding::Base64 ? QByteArrayLiteral("=?utf-8?B?")
                                                        : QByteArrayLiteral("=?utf-8?Q?");
}

QByteArray encodedWord(const QByteArray &utf8, HeaderText::WordEncoding encoding)
{
    const QByteArray text = encoding == HeaderText::WordEncoding::Base64
                                ? utf8.toBase64()
                                : QuotedPrintable::encodeWord(utf8);
    return wordPrefix(encoding) + text + "?=";
}

bool isPrintableAscii(QChar ch)
{
    return ch.unicode() >= 0x20 && ch.unicode() < 0x7f;
}

// Text that a reader would take for something else than itself: bytes beyond ASCII, controls,
// what looks like an encoded word, and words too long to fold.
bool needsEncoding(const QString &text)
{
    qsizetype wordLength = 0;
    for (const QChar ch : text) {
        if (!isPrintableAscii(ch))
            return true;
        wordLength = ch == QLatin1Char(' ') ? 0 : wordLength + 1;
        if (wordLength > maxPlainWordLength)
            return true;
    }
    return text.contains(QLatin1String("=?"));
}

bool isAtomText(QChar ch)
{
    static const QString specials = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    return (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))
           || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
           || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || specials.contains(ch);
}

QByteArray quotedString(const QString &text)
{
    QByteArray quoted = "\"";
    for (const char ch : text.toLatin1()) {
        if (ch == '"' || ch == '\\')
            quoted.append('\\');
        quoted.append(ch);
    }
    return quoted + '"';
}

// Where to fold the rest of a field: the last space within the preferred length that follows a
// non-space (a line of blanks alone is not allowed), else the first such space after it. No
// fold comes before first: a value must start on the line of its field name.
qsizetype foldPoint(const QByteArray &rest, qsizetype first)
{
    const auto isFoldSpace = [&rest](qsizetype at) {
        return rest.at(at) == ' ' && rest.at(at - 1) != ' ';
    };
    for (qsizetype at = std::min(preferredLineLength, rest.size() - 1); at >= first; --at) {
        if (isFoldSpace(at))
            return at;
    }
    for (qsizetype at = std::max(first, preferredLineLength + 1); at < rest.size(); ++at) {
        if (isFoldSpace(at))
            return at;
    }
    return -1;
}

} // namespace

namespace HeaderText {

QString withoutLineBreaks(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('\r'));
    result.remove(QLatin1Char('\n'));
    return result;
}

QByteArray encodedWords(const QString &text, WordEncoding encoding)
{
    const qsizetype room = maxWordLength - wordPrefix(encoding).size() - 2;
    QByteArrayList words;
    QByteArray chunk;
    for (qsizetype index = 0; index < text.size();) {
        const qsizetype length = text.at(index).isHighSurrogate() && index + 1 < text.size()
                                     ? 2
                                     : 1;
        const QByteArray character = QStringView(text).mid(index, length).toUtf8();
        index += length;
        const QByteArray longer = chunk + character;
        const qsizetype encodedLength = encoding == WordEncoding::Base64
                                            ? (longer.size() + 2) / 3 * 4
                                            : QuotedPrintable::encodeWord(longer).size();
        if (encodedLength > room && !chunk.isEmpty()) {
            words.append(encodedWord(chunk, encoding));
            chunk = character;
        } else {
            chunk = longer;
        }
    }
    if (!chunk.isEmpty())
        words.append(encodedWord(chunk, encoding));
    return words.join(' ');
}

QByteArray unstructured(const QString &text)
{
    return needsEncoding(text) ? encodedWords(text, WordEncoding::Base64) : text.toLatin1();
}

QByteArray phrase(const QString &text)
{
    if (needsEncoding(text))
        return encodedWords(text, WordEncoding::Base64);
    for (const QChar ch : text) {
        if (!isAtomText(ch) && ch != QLatin1Char(' '))
            return quotedString(text);
    }
    if (text.startsWith(QLatin1Char(' ')) || text.endsWith(QLatin1Char(' ')))
        return quotedString(text);
    return text.toLatin1();
}

QByteArray folded(const QByteArray &field)
{
    QByteArray result;
    QByteArray rest = field;
    qsizetype first = field.indexOf(':') + 2;
    while (rest.size() > preferredLineLength) {
        const qsizetype at = foldPoint(rest, std::max<qsizetype>(first, 1));
        first = 1;
        if (at < 0)
            break;
        result += rest.left(at) + "\r\n";
        rest = rest.mid(at);
    }
    return result + rest;
}

} // namespace HeaderText
