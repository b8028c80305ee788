#include "install/argumentquoting.h"

namespace ArgumentQuoting {

namespace {

bool needsQuotes(const QString &argument)
{
    if (argument.isEmpty())
        return true;
    for (const QChar c : argument) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('"'))
            return true;
    }
    return false;
}

} // namespace

// Backslashes are literal except in a run before a quote, where each counts double; the run
// before the closing quote is therefore doubled, and one before a literal quote doubled plus one.
QString quote(const QString &argument)
{
    if (!needsQuotes(argument))
        return argument;
    const QChar backslash = QLatin1Char('\\');
    QString quoted(QLatin1Char('"'));
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == backslash) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted += QString(2 * backslashes + 1, backslash);
        else
            quoted += QString(backslashes, backslash);
        quoted += c;
        backslashes = 0;
    }
    quoted += QString(2 * backslashes, backslash);
    quoted += QLatin1Char('"');
    return quoted;
}

QString join(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted << quote(argument);
    return quoted.join(QLatin1Char(' '));
}

} // namespace ArgumentQuoting
