#include "sharedsettingsfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace SharedSettingsFile {

namespace {

// How long a write waits for another program that holds the file's lock.
constexpr int lockPatienceMs = 5000;
constexpr int clientReaderCount = 50;

// A semaphore of the client's lock: prefix and the file's absolute path as the client spells it.
std::string semaphoreName(const char *prefix, const QString &path)
{
    const QString spelling = QDir::fromNativeSeparators(QFileInfo(path).absoluteFilePath());
    return (QLatin1String(prefix) + spelling).toUtf8().toStdString();
}

bool isHexDigit(char16_t unit)
{
    return (unit >= '0' && unit <= '9') || (unit >= 'a' && unit <= 'f')
           || (unit >= 'A' && unit <= 'F');
}

QByteArray hexEscape(char16_t unit)
{
    return "\\x" + QByteArray::number(unit, 16);
}

// The escapes the format has a letter for.
const char *letterEscape(char16_t unit)
{
    switch (unit) {
    case '\a':
        return "\\a";
    case '\b':
        return "\\b";
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\v':
        return "\\v";
    case '\f':
        return "\\f";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

bool needsQuotes(const QString &text)
{
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(';'))
           || text.contains(QLatin1Char('=')) || text.startsWith(QLatin1Char(' '))
           || text.endsWith(QLatin1Char(' '));
}

// Whether the next line goes on with this one: the reader joins a line that ends in a backslash
// to the next, which an even run of them (escaped backslashes) does not do.
bool continues(const QByteArray &line)
{
    QByteArray text = line;
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    qsizetype backslashes = 0;
    for (qsizetype i = text.size() - 1; i >= 0 && text.at(i) == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

bool isLineOfKey(const QByteArray &trimmed, const QByteArray &key)
{
    return trimmed.startsWith(key) && trimmed.mid(key.size()).trimmed().startsWith('=');
}

bool isSectionHeader(const QByteArray &trimmed)
{
    return trimmed.startsWith('[');
}

bool isKeyLine(const QByteArray &trimmed)
{
    return !trimmed.isEmpty() && !trimmed.startsWith(';') && !isSectionHeader(trimmed);
}

QByteArray lineEnd(const QByteArray &content)
{
    if (content.contains("\r\n"))
        return "\r\n";
#ifdef Q_OS_WIN
    if (content.isEmpty())
        return "\r\n"; // as Qt writes it there
#endif
    return "\n";
}

// The lines of content, each with its line end; a last line without one gets end.
QList<QByteArray> linesOf(const QByteArray &content, const QByteArray &end)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype newline = content.indexOf('\n', start);
        if (newline < 0) {
            lines << content.mid(start) + end;
            break;
        }
        lines << content.mid(start, newline + 1 - start);
        start = newline + 1;
    }
    return lines;
}

} // namespace

QByteArray escapedValue(const QString &value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray result;
    bool escapeHexDigit = false;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (escapeHexDigit && isHexDigit(unit)) {
            result += hexEscape(unit);
            continue;
        }
        escapeHexDigit = false;
        if (const char *escape = letterEscape(unit)) {
            result += escape;
        } else if (unit < 0x20 || unit > 0x7f) {
            result += hexEscape(unit);
            escapeHexDigit = true;
        } else {
            result += char(unit);
        }
    }
    return needsQuotes(text) ? '"' + result + '"' : result;
}

QByteArray withValue(const QByteArray &content, const QString &key, const QString &value)
{
    Q_ASSERT(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(key).hasMatch());
    const QByteArray name = key.toLatin1();
    const QByteArray end = lineEnd(content);
    const QByteArray keyLine = name + '=' + escapedValue(value) + end;

    const QList<QByteArray> lines = linesOf(content, end);
    QList<QByteArray> result;
    bool inGeneral = true; // keys before any section header are top-level keys as well
    bool inFirstGeneral = false;
    qsizetype generalEnd = -1; // after the header or the last key of the first [General]
    bool written = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (inGeneral && isLineOfKey(trimmed, name)) {
            if (!written)
                result << keyLine;
            written = true;
            while (continues(lines.at(i)) && i + 1 < lines.size())
                ++i;
            continue;
        }
        result << lines.at(i);
        for (; continues(lines.at(i)) && i + 1 < lines.size(); ++i)
            result << lines.at(i + 1);
        if (isSectionHeader(trimmed)) {
            inGeneral = trimmed == "[General]";
            inFirstGeneral = inGeneral && generalEnd < 0;
            if (inFirstGeneral)
                generalEnd = result.size();
        } else if (inFirstGeneral && isKeyLine(trimmed)) {
            generalEnd = result.size();
        }
    }
    if (!written) {
        if (generalEnd >= 0)
            result.insert(generalEnd, keyLine);
        else
            result = QList<QByteArray>{"[General]" + end, keyLine}
                     + (result.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{end})
                     + result;
    }
    return result.join();
}

bool write(const QString &path, const QString &key, const QString &value)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(lockPatienceMs))
        return false;
    const ClientLock clientLock(path, ClientLock::Access::Write);
    if (!clientLock.isHeld())
        return false;
    QByteArray content;
    QDateTime changed;
    QFile current(path);
    if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return false;
        content = current.readAll();
        changed = QFileInfo(path).lastModified();
        current.close();
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(withValue(content, key, value));
    if (!file.commit())
        return false;
    // Qt's settings keep a file they read until its size or its time of change, to the
    // millisecond, differs: a rewrite within the same millisecond must not look unchanged.
    if (changed.isValid() && QFileInfo(path).lastModified() == changed) {
        QFile written(path);
        if (written.open(QIODevice::ReadWrite))
            written.setFileTime(changed.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return true;
}

ClientLock::ClientLock(const QString &path, Access access)
    : m_lock(semaphoreName("QSettingsWriteSem ", path), semaphoreName("QSettingsReadSem ", path),
             clientReaderCount, access, std::chrono::milliseconds(lockPatienceMs))
{
}

} // namespace SharedSettingsFile
