#pragma once

#include <QString>

// Handing the signed-in account to the messaging client.
namespace ClientHandOff {

// "user password T|F T|F": the values as they stand, unquoted, each followed by one blank but
// the last; "T" and "F" for remember-password and automatic login.
QString commandLine(const QString &userName, const QString &password, bool rememberPassword,
                    bool autoLogin);

// Opens Tova.exe in the installation folder (the current folder) with the command line;
// false when it could not be started. Once it runs, crash reports kept in the outbox are given
// to the crash reporter, started without a window and not waited for: only now, with nothing
// left to install, may it hold the installation's files for as long as its mail takes.
bool startClient(const QString &commandLine);

} // namespace ClientHandOff
