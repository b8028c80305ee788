#pragma once

#include <QByteArray>
#include <QString>

namespace HeaderText {

// How text that needs it is written as RFC 2047 encoded words.
enum class WordEncoding { Base64, Q };

// A header value or SMTP argument must stay on its own line: a CR or LF inside it would let the
// text start new header lines or commands of its own.
QString withoutLineBreaks(const QString &text);

// The text as encoded words of at most 75 characters each, separated by spaces, never cutting
// a character in two.
QByteArray encodedWords(const QString &text, WordEncoding encoding);

// Text for a free-text field such as Subject: as it is when it is printable ASCII that can be
// folded, encoded words (Base64) otherwise.
QByteArray unstructured(const QString &text);

// A display name: as it is when it is made of plain words, a quoted string when it holds
// characters that would change the meaning of the address, encoded words (Base64) when it is
// not printable ASCII.
QByteArray phrase(const QString &text);

// A header field (name, colon, value; no line end) folded at spaces so that its lines stay
// within 78 characters where the text allows, and within the 998 octets SMTP allows as long as
// no word is longer than that.
QByteArray folded(const QByteArray &field);

} // namespace HeaderText
