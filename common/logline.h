#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One event as a line of the log file:
// "2026-12-15T21:49:13.123+01:00 4711 info tova.update message". Line breaks inside the
// message are written as "\n", so that every event stays one line. A line is at most
// logLineLimit bytes with its line break; a longer one is cut and ends in " [cut]".
constexpr qsizetype logLineLimit = 64 * 1024;

QByteArray formatLogLine(const QDateTime &time, qint64 processId, QtMsgType type,
                         const char *category, const QString &message);
