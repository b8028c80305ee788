#pragma once

#include <QString>

// The program's log file, fed by every qDebug/qInfo/qWarning of the process through one message
// handler: $HOME/tova/logs/<program>.log (%USERPROFILE%\tova\logs\ on Windows), beside the
// client's account folders. Messages still reach the handler that was there before (standard
// error), and a log that cannot be written costs nothing but its lines.
namespace ProgramLog {

QString folder();
// Installs the handler for the rest of the process; the file is created on the first line.
void install(const QString &programName);

} // namespace ProgramLog
