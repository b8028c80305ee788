#pragma once

#include <string>

// Starting the launcher again after a crash, from the crash reporter's own folder.
namespace LauncherRestart {

// The launcher beside the program at programPath: the folder up to the last separator followed
// by "/TovaLogin.exe". Empty when the path has no separator or only a leading one.
std::string launcherPath(const std::string &programPath);

// Opens the launcher beside the running program, without arguments. Whether it starts is not
// reported: the crash reporter ends either way.
void restartLauncher();

} // namespace LauncherRestart
