#include "check.h"
#include "platform.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace {

// Sets LC_ALL, the given category and LANG to the row's values (unset where null) and names the
// row after them.
std::string setLocale(const char *category, const char *all, const char *categoryValue,
                      const char *lang)
{
    const std::pair<const char *, const char *> settings[] = {
        {"LC_ALL", all}, {category, categoryValue}, {"LANG", lang}};
    std::string name;
    for (const auto &[variable, value] : settings) {
        if (value)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
        name += std::string(name.empty() ? "" : " / ") + (value ? value : "-");
    }
    return name;
}

} // namespace

// The POSIX side answers the code page from the locale settings, the first one set among
// LC_ALL, LC_CTYPE and LANG.
TEST_CASE(codePageFromTheLocale)
{
    const struct
    {
        const char *all;
        const char *ctype;
        const char *lang;
        unsigned codePage;
    } rows[] = {
        {nullptr, nullptr, nullptr, 1252},
        {nullptr, nullptr, "C", 1252},
        {nullptr, nullptr, "en_US.UTF-8", 1252},
        {nullptr, nullptr, "zh_CN.UTF-8", 936},
        {nullptr, nullptr, "zh_CN.GB18030", 936},
        {nullptr, nullptr, "zh_SG", 936},
        {nullptr, nullptr, "zh_TW.Big5", 950},
        {nullptr, nullptr, "zh_HK.UTF-8", 950},
        {nullptr, nullptr, "zh_MO@stroke", 950},
        {nullptr, nullptr, "zh", 1252},
        {nullptr, nullptr, "zh_CNX", 1252},
        {nullptr, "zh_TW.UTF-8", "zh_CN.UTF-8", 950},
        {"zh_CN.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8", 936},
        {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", 1252},
        {"", "zh_HK.UTF-8", "en_US.UTF-8", 950},
        {"", "", "zh_SG.UTF-8", 936},
    };
    for (const auto &row : rows) {
        const check::Row name(setLocale("LC_CTYPE", row.all, row.ctype, row.lang));
        CHECK_EQUAL(tova::platform::ansiCodePage(), row.codePage);
    }
}

// The user's interface language, as a Windows language id, from LC_ALL, else LC_MESSAGES, else
// LANG; only the Chinese regions are told apart.
TEST_CASE(interfaceLanguageFromTheLocale)
{
    const struct
    {
        const char *all;
        const char *messages;
        const char *lang;
        std::uint16_t language;
    } rows[] = {
        {nullptr, nullptr, nullptr, 0},
        {nullptr, nullptr, "en_US.UTF-8", 0},
        {nullptr, nullptr, "zh_CN.UTF-8", 0x0804},
        {nullptr, nullptr, "zh_SG", 0x1004},
        {nullptr, nullptr, "zh_TW.Big5", 0x0404},
        {nullptr, nullptr, "zh_HK.UTF-8", 0x0C04},
        {nullptr, nullptr, "zh_MO@stroke", 0x1404},
        {nullptr, nullptr, "zh", 0},
        {nullptr, "zh_TW.UTF-8", "zh_CN.UTF-8", 0x0404},
        {"en_US.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8", 0},
        {"", "", "zh_HK.UTF-8", 0x0C04},
    };
    ::unsetenv("LC_CTYPE");
    for (const auto &row : rows) {
        const check::Row name(setLocale("LC_MESSAGES", row.all, row.messages, row.lang));
        CHECK_EQUAL(tova::platform::userInterfaceLanguage(), row.language);
    }
}
