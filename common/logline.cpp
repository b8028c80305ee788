#include "logline.h"

#include <cstdlib>

namespace {

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "unknown";
}

// ISO 8601 in local time with the offset always spelled out ("+00:00", never "Z"), so lines
// from desks in different zones read alike.
QByteArray isoTime(const QDateTime &time)
{
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return (time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + zone).toLatin1();
}

// One event cannot blow the log up: a longer line keeps its head up to the limit, cut before a
// whole UTF-8 character, and says that it was cut.
QByteArray withinLineLimit(QByteArray line)
{
    if (line.size() <= logLineLimit)
        return line;
    static const QByteArray mark = QByteArrayLiteral(" [cut]\n");
    qsizetype end = logLineLimit - mark.size();
    // A continuation byte (10xxxxxx) is never the first one of a character.
    while (end > 0 && (uchar(line.at(end)) & 0xc0) == 0x80)
        --end;
    line.truncate(end);
    return line + mark;
}

} // namespace

QByteArray formatLogLine(const QDateTime &time, qint64 processId, QtMsgType type,
                         const char *category, const QString &message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\n"));
    return withinLineLimit(isoTime(time) + ' ' + QByteArray::number(processId) + ' '
                           + levelName(type) + ' ' + QByteArray(category ? category : "default")
                           + ' ' + text.toUtf8() + '\n');
}
