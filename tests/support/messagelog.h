#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the debug log of this process while it lives, so tests can compare the exact
// diagnostics a piece of code wrote. One at a time.
class MessageLog final
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QStringList messages() const;

private:
    QtMessageHandler m_previous;
};
