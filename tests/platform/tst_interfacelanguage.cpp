#include "check.h"
#include "platform.h"

// Run with the locale of a Taiwanese desk (see CMakeLists.txt), which Wine, like the POSIX side,
// takes from LC_ALL: the user's interface language comes back as Windows names it.
TEST_CASE(interfaceLanguageOfTheDesk)
{
    CHECK_EQUAL(tova::platform::userInterfaceLanguage(), std::uint16_t(0x0404));
    CHECK_EQUAL(tova::platform::ansiCodePage(), 950u);
}
