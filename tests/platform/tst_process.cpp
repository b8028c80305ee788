/*
 * Checks how the platform layer finds the program's own path, changes the current folder, ends the
 * process and tells whether a program file is running. What one process cannot show about itself
 * is tried with the helper program, whose exit status and written files are then examined. The
 * current folder and the exit interceptor belong to the whole process, so the cases that change
 * them put them back before they end.
 */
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
    // The expected name is that of this test's own executable, so renaming it in the build breaks
    // this check.
    CHECK_EQUAL(fs::path(path).filename().string(),
                std::string("platform_process") + testfiles::programSuffix);
}

// Folders the ANSI code page cannot name, and a path beyond the old limit where the system
// allows one: the program finds itself there.
TEST_CASE(programPathInAnyFolder)
{
    const testfiles::TempFolder root;
    for (const std::string folder : {root / testfiles::cyrillicName, root / testfiles::chineseName,
                                     testfiles::longFolder(root.path())}) {
        // Labels the row with up to 20 characters of the part below root; the + 1 steps over the
        // separator, so "/tmp/x/ab" under "/tmp/x" gives "ab".
        const check::Row row(folder.substr(root.path().size() + 1, 20));
        if (!testfiles::makeFolders(folder)) {
            check::skip("the system refuses a folder this long");
            continue;
        }
        const std::string program =
            testfiles::join(folder, std::string("platform_helper") + testfiles::programSuffix);
        CHECK(testfiles::copyFile(testfiles::helperProgram(), program));
        const int status = tova::platform::runAndWait(program, "locate", folder,
                                                      std::chrono::minutes(2));
        // Only a failed start from a path of 260 or more is put down to the system. With a shorter
        // path the same status goes on to the check below.
        if (status == tova::platform::notStarted && program.size() >= 260) {
            check::skip("the system starts no program from a path this long");
            continue;
        }
        CHECK_EQUAL(status, 0);
        const std::vector<std::string> lines =
            testfiles::readLines(testfiles::join(folder, "program.txt"));
        CHECK_EQUAL(lines, std::vector<std::string>({program}));
    }
}

TEST_CASE(setCurrentFolderChangesOnlyToExistingFolders)
{
    const std::string before = testfiles::currentFolder();
    {
        const testfiles::TempFolder root;
        const std::string folder = root / testfiles::chineseName;
        CHECK(testfiles::makeFolders(folder));
        CHECK(tova::platform::setCurrentFolder(folder));
        // Compared as files, not as text, since the system may spell the current folder
        // differently, for instance with symbolic links resolved.
        CHECK(testfiles::sameFile(testfiles::currentFolder(), folder));
        CHECK(!tova::platform::setCurrentFolder(root / "missing"));
        CHECK(testfiles::sameFile(testfiles::currentFolder(), folder));
        // Has to happen before root goes out of scope: Windows does not delete a folder that is
        // the current one of a process.
        CHECK(tova::platform::setCurrentFolder(before));
    }
    CHECK(testfiles::sameFile(testfiles::currentFolder(), before));
}

TEST_CASE(exitInterceptorReplacesTheExit)
{
    int seen = -1;
    tova::platform::setExitInterceptor([&seen](int status) { seen = status; });
    tova::platform::exitProcess(5);
    // The interceptor refers to the local variable seen, so it must be gone before this case
    // returns.
    tova::platform::setExitInterceptor(nullptr);
    CHECK_EQUAL(seen, 5);
}

// For real in another process: the parent sees the status, and what the child had written
// through a stream it never closed reached the file.
TEST_CASE(exitEndsTheProcessWithItsStatusAfterFlushing)
{
    const testfiles::TempFolder folder;
    const int status = tova::platform::runAndWait(testfiles::helperProgram(), "exit written.txt 9",
                                                  folder.path(), std::chrono::minutes(2));
    CHECK_EQUAL(status, 9);
    CHECK_EQUAL(testfiles::readFile(folder / "written.txt"), std::string("written before exit"));
}

// Whoever runs it, in whatever session: a program's file is in use while it runs, and free
// again once it has ended. Its copy is read, not run, by nobody else.
TEST_CASE(runningProgramIsSeenByItsFile)
{
    const testfiles::TempFolder root;
    const std::string signals = root / "signals";
    const std::string program = root / (std::string("client") + testfiles::programSuffix);
    CHECK(testfiles::makeFolders(signals));
    CHECK(testfiles::copyFile(testfiles::helperProgram(), program));
    CHECK(!tova::platform::isProgramRunning(program));
    CHECK(!tova::platform::isProgramRunning(root / "missing.exe"));
    int status = -100;
    {
        // runAndWait blocks until the program ends, so it runs beside this case. It stores status,
        // which is therefore read only after the block has closed.
        const testfiles::Background running([&] {
            status = tova::platform::runAndWait(program, "wait \"" + signals + "\"", signals,
                                                std::chrono::minutes(2));
        });
        // Before "ready" appears the program may not have started yet, and isProgramRunning could
        // rightly answer no.
        CHECK(testfiles::waitForFile(testfiles::join(signals, "ready")));
        CHECK(tova::platform::isProgramRunning(program));
        // Without this file the helper would go on waiting, until the limit of two minutes ends
        // it.
        CHECK(testfiles::writeFile(testfiles::join(signals, "release"), ""));
    }
    CHECK_EQUAL(status, 0);
    CHECK(!tova::platform::isProgramRunning(program));
    CHECK_EQUAL(testfiles::readFile(program), testfiles::readFile(testfiles::helperProgram()));
}
