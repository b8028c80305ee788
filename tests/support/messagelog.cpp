/*
 * Swaps in a message handler that appends to one static list, which each new log empties, and puts
 * the previous handler back at the end.
 */
#include "messagelog.h"

namespace {

QStringList &collected()
{
    static QStringList messages;
    return messages;
}

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    collected().append(message);
}

} // namespace

MessageLog::MessageLog()
{
    collected().clear();
    m_previous = qInstallMessageHandler(collect);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
}

QStringList MessageLog::messages() const
{
    return collected();
}
