#include "smtpreplyreader.h"

#include <QIODevice>

#include <algorithm>
#include <limits>

namespace {

QByteArray withoutLineEnd(QByteArray line)
{
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The last line of a reply has a space after its code, or nothing at all after it.
bool isLastLine(const QByteArray &line)
{
    if (line.size() >= 4 && line.at(3) == ' ')
        return true;
    return line.size() == 3 && SmtpReplyReader::lineCode(line) != 0;
}

int waitTime(const QDeadlineTimer &deadline)
{
    const qint64 remaining = deadline.remainingTime();
    return int(std::min<qint64>(remaining, std::numeric_limits<int>::max()));
}

} // namespace

SmtpReplyReader::SmtpReplyReader(QIODevice *device)
    : m_device(device)
{}

SmtpReplyReader::Reply SmtpReplyReader::next(QDeadlineTimer deadline)
{
    for (;;) {
        const Status status = readAvailable();
        if (status == Complete)
            return takeReply();
        if (status != NoReply) {
            m_line.clear();
            m_lines.clear();
            return {status, 0, {}};
        }
        if (deadline.hasExpired() || !m_device->waitForReadyRead(waitTime(deadline)))
            return {};
    }
}

void SmtpReplyReader::discardPending()
{
    m_line.clear();
    m_lines.clear();
    m_device->readAll();
}

int SmtpReplyReader::lineCode(const QByteArray &line)
{
    if (line.size() < 3)
        return 0;
    int code = 0;
    for (qsizetype index = 0; index < 3; ++index) {
        const char ch = line.at(index);
        if (ch < '0' || ch > '9')
            return 0;
        code = code * 10 + (ch - '0');
    }
    return code;
}

// Takes whole lines from what the device holds until a reply is complete or the bytes run out.
SmtpReplyReader::Status SmtpReplyReader::readAvailable()
{
    for (;;) {
        if (!readLineEnd())
            return m_line.size() >= maxLineLength ? LineTooLong : NoReply;
        const QByteArray line = withoutLineEnd(m_line);
        m_line.clear();
        m_lines.append(line);
        if (isLastLine(line))
            return Complete;
        if (m_lines.size() >= maxLines)
            return TooManyLines;
    }
}

// Reads into the current line up to its line end, never past maxLineLength octets. True once
// the line is whole.
bool SmtpReplyReader::readLineEnd()
{
    char buffer[maxLineLength + 1];
    while (!m_line.endsWith('\n') && m_line.size() < maxLineLength) {
        const qint64 room = maxLineLength - m_line.size();
        const qint64 count = m_device->readLine(buffer, room + 1);
        if (count <= 0)
            return false;
        m_line.append(buffer, count);
    }
    return m_line.endsWith('\n');
}

SmtpReplyReader::Reply SmtpReplyReader::takeReply()
{
    Reply reply{Complete, lineCode(m_lines.last()), m_lines};
    m_lines.clear();
    return reply;
}
