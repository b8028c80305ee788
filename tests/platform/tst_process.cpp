#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <filesystem>

namespace fs = std::filesystem;

TEST_CASE(programPathNamesThisProgram)
{
    const std::string path = tova::platform::programPath();
    CHECK(fs::path(path).is_absolute());
    CHECK(testfiles::exists(path));
    CHECK_EQUAL(fs::path(path).filename().string(),
                std::string("platform_process") + testfiles::programSuffix);
}

TEST_CASE(setCurrentFolderChangesOnlyToExistingFolders)
{
    const fs::path before = fs::current_path();
    {
        const testfiles::TempFolder folder;
        CHECK(tova::platform::setCurrentFolder(folder.path()));
        CHECK(testfiles::sameFile(fs::current_path().string(), folder.path()));
        CHECK(!tova::platform::setCurrentFolder(folder / "missing"));
        CHECK(testfiles::sameFile(fs::current_path().string(), folder.path()));
        CHECK(tova::platform::setCurrentFolder(before.string()));
    }
    CHECK(testfiles::sameFile(fs::current_path().string(), before.string()));
}

TEST_CASE(exitInterceptorReplacesTheExit)
{
    int seen = -1;
    tova::platform::setExitInterceptor([&seen](int status) { seen = status; });
    tova::platform::exitProcess(5);
    tova::platform::setExitInterceptor(nullptr);
    CHECK_EQUAL(seen, 5);
}

// For real in another process: the parent sees the status, and what the child had written
// through a stream it never closed reached the file.
TEST_CASE(exitEndsTheProcessWithItsStatusAfterFlushing)
{
    const testfiles::TempFolder folder;
    const int status = tova::platform::runAndWait(testfiles::helperProgram(), "exit written.txt 9",
                                                  folder.path());
    CHECK_EQUAL(status, 9);
    CHECK_EQUAL(testfiles::readFile(folder / "written.txt"), std::string("written before exit"));
}
