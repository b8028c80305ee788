#pragma once

#include <QString>

// The program's log file, fed by every qDebug/qInfo/qWarning of the process through one message
// handler: <program>.log in the user's log folder ($HOME/tova/logs, %LOCALAPPDATA%\Tova\logs on
// Windows; see LocalStoreFolders). Messages still reach the handler that was there before
// (standard error), and a log that cannot be written costs nothing but its lines.
namespace ProgramLog {

QString folder();
// Installs the handler for the rest of the process; the file is created on the first line.
void install(const QString &programName);

} // namespace ProgramLog
