#include "check.h"
#include "platform.h"
#include "testfiles.h"

#ifdef _WIN32
#include <algorithm>
#include <cctype>
#include <filesystem>
#endif

#ifdef _WIN32
namespace {

std::string environment(const wchar_t *name)
{
    const wchar_t *value = ::_wgetenv(name);
    return value ? testfiles::text(std::filesystem::path(value)) : std::string();
}

// Windows paths are the same in any case; only ASCII letters are folded here.
std::string lowered(std::string path)
{
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path;
}

} // namespace

// The logs and the outbox must leave the roaming part of the profile: the folder is the local
// one inside the profile, never the profile itself, which roams whole.
TEST_CASE(localDataFolderIsTheProfilesLocalPart)
{
    const std::string folder = tova::platform::localDataFolder();
    const std::string profile = environment(L"USERPROFILE");
    CHECK(!profile.empty());
    CHECK_EQUAL(lowered(folder), lowered(profile + "\\AppData\\Local"));
    CHECK_EQUAL(folder, environment(L"LOCALAPPDATA"));
    std::error_code error;
    CHECK(std::filesystem::is_directory(testfiles::fsPath(folder), error));
}
#else
// Nothing roams here, so there is no other place for the stores.
TEST_CASE(noLocalDataFolderOutsideWindows)
{
    CHECK_EQUAL(tova::platform::localDataFolder(), std::string());
}
#endif
