#include "plainfilename.h"

#include <QRegularExpression>

bool isPlainFileName(const QString &name)
{
    // Windows drops trailing dots and blanks, so "...", ". ." and the like mean "." or "..".
    static const QRegularExpression dotsAndBlanks(QStringLiteral("^[. ]*$"));
    return !dotsAndBlanks.match(name).hasMatch() && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\'));
}
