/*
 * Cuts the program's path at its last separator and opens the launcher in that folder, or nothing
 * when no folder is found.
 */
#include "launcherrestart.h"

#include "platform.h"

namespace LauncherRestart {

std::string launcherPath(const std::string &programPath)
{
    // Windows gives backslashes; POSIX systems give slashes.
    const std::size_t separator = programPath.find_last_of("\\/");
    // A path such as "/reporter" has its separator at 0, which leaves no folder name to build on.
    if (separator == std::string::npos || separator == 0)
        return std::string();
    return programPath.substr(0, separator) + "/TovaLogin.exe";
}

void restartLauncher()
{
    const std::string launcher = launcherPath(tova::platform::programPath());
    if (!launcher.empty())
        tova::platform::shellOpen(launcher, std::string(), std::string());
}

} // namespace LauncherRestart
