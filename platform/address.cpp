#include "platform.h"

#include <algorithm>
#include <cctype>

namespace tova::platform {

// A scheme is a letter, then letters, digits, "+", "-" or "."; a single letter is a drive.
bool isAddress(const std::string &file)
{
    const std::size_t colon = file.find(':');
    if (colon == std::string::npos || colon < 2
        || !std::isalpha(static_cast<unsigned char>(file[0])))
        return false;
    return std::all_of(file.begin(), file.begin() + colon, [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

} // namespace tova::platform
