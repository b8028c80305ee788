/*
 * Splits parameter strings into arguments in one pass and recognises the installation's programs
 * by file name. Both compare single bytes with ASCII characters only, which never occur inside a
 * multi-byte UTF-8 character.
 */
#include "platform.h"

namespace tova::platform {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// Backslashes are literal unless they precede a quote: 2n of them then give n and the quote
// toggles quoting, 2n+1 give n and a literal quote. Inside quotes a doubled quote is literal.
std::vector<std::string> splitCommandLine(const std::string &parameters)
{
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from current being empty: a bare "" still yields an empty argument, while a run
    // of blanks yields none.
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < parameters.size();) {
        const char c = parameters[i];
        if (isBlank(c) && !quoted) {
            if (inArgument)
                arguments.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            std::size_t count = 0;
            while (i < parameters.size() && parameters[i] == '\\') {
                ++count;
                ++i;
            }
            if (i < parameters.size() && parameters[i] == '"') {
                current.append(count / 2, '\\');
                // With two backslashes before a quote, one is added and i stays on the quote,
                // which the next round takes as a toggle. With three, one backslash and the quote
                // are added and the quote is skipped.
                if (count % 2 == 1) {
                    current.push_back('"');
                    ++i;
                }
            } else {
                current.append(count, '\\');
            }
        } else if (c == '"') {
            // "a""b" becomes a"b, and quoting stays on after the pair.
            if (quoted && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                current.push_back('"');
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else {
            current.push_back(c);
            ++i;
        }
    }
    // The last argument has no blank after it to store it; one whose quote was never closed is
    // kept too.
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

bool isInstallationProgram(const std::string &path)
{
    // A path ending in a separator leaves an empty name, which matches no program.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    for (const char *program : {"Tova.exe", "TovaLogin.exe", "TovaCrashR.exe", "7z.exe"}) {
        if (name == program)
            return true;
    }
    return false;
}

} // namespace tova::platform
