#include "headertext.h"

namespace HeaderText {

QString withoutLineBreaks(const QString &text)
{
    QString result = text;
    result.remove(QLatin1Char('\r'));
    result.remove(QLatin1Char('\n'));
    return result;
}

} // namespace HeaderText
