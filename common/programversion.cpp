/*
 * Prints and flushes the version line before returning true, so the text is out however the caller
 * exits.
 */
#include "programversion.h"

#include <cstdio>
#include <cstring>

namespace ProgramVersion {

bool answer(const char *program, int argc, char *argv[])
{
    if (argc != 2 || std::strcmp(argv[1], "--version") != 0)
        return false;
    std::printf("%s %s\n", program, TOVA_PROGRAM_VERSION_TEXT);
    std::fflush(stdout);
    return true;
}

} // namespace ProgramVersion
