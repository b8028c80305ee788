#pragma once

#include <QtGlobal>

// Debug lines for every input would cost most of a run's time; findings speak through aborts.
inline void silenceQtMessages()
{
    static const bool silenced = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)silenced;
}
