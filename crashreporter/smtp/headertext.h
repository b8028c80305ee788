#pragma once

#include <QString>

namespace HeaderText {

// A header value or SMTP argument must stay on its own line: a CR or LF inside it would let the
// text start new header lines or commands of its own.
QString withoutLineBreaks(const QString &text);

} // namespace HeaderText
