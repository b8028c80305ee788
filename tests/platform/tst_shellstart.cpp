#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <cstdlib>
#include <sys/stat.h>
#endif

using tova::platform::runAndWait;
using tova::platform::shellOpen;

namespace fs = std::filesystem;

namespace {

// Long enough for any start under Wine; only a broken wait reaches it.
constexpr std::chrono::seconds generous{120};

// Checks what the helper's "record" command left in folder: its current folder, then arguments.
void checkRecord(const std::string &folder, const std::vector<std::string> &arguments)
{
    std::vector<std::string> lines = testfiles::readLines(testfiles::join(folder, "record.txt"));
    CHECK(!lines.empty());
    if (lines.empty())
        return;
    CHECK(testfiles::sameFile(lines.front(), folder));
    lines.erase(lines.begin());
    CHECK_EQUAL(lines, arguments);
}

} // namespace

TEST_CASE(runAndWaitStartsInTheFolderAndReturnsTheExitCode)
{
    const testfiles::TempFolder folder;
    CHECK_EQUAL(runAndWait(testfiles::helperProgram(), "record 7 one \"two words\"",
                           folder.path(), generous),
                7);
    checkRecord(folder.path(), {"one", "two words"});
}

TEST_CASE(shellOpenStartsAProgramWithoutWaiting)
{
    const testfiles::TempFolder folder;
    CHECK(shellOpen(testfiles::helperProgram(), "record 0 user  T F", folder.path()));
    CHECK(testfiles::waitForFile(folder / "record.txt"));
    checkRecord(folder.path(), {"user", "T", "F"});
}

// As the package installation starts 7z.exe: a bare file name found in the current folder,
// which is also the working folder.
TEST_CASE(programNamedRelativeToTheCurrentFolder)
{
    const testfiles::TempFolder folder;
    const std::string tool = std::string("tool") + testfiles::programSuffix;
    CHECK(testfiles::copyFile(testfiles::helperProgram(), folder / tool));
    const std::string before = testfiles::currentFolder();
    CHECK(tova::platform::setCurrentFolder(folder.path()));
    CHECK_EQUAL(runAndWait(tool, "record 3 x", folder.path(), generous), 3);
    CHECK(tova::platform::setCurrentFolder(before));
    checkRecord(folder.path(), {"x"});
}

// The full installer for a folder the user may not write is started with the administrator's
// rights. Here nobody is asked (Wine grants them, other systems have none to grant), and the
// start is an ordinary one in the current folder.
TEST_CASE(elevatedStartRunsTheProgramInTheCurrentFolder)
{
    const testfiles::TempFolder folder;
    const std::string before = testfiles::currentFolder();
    CHECK(tova::platform::setCurrentFolder(folder.path()));
    using tova::platform::ElevatedStart;
    const ElevatedStart started = tova::platform::shellOpenElevated(
        testfiles::helperProgram(), "record 0 elevated \"two words\"");
    CHECK(tova::platform::setCurrentFolder(before));
    CHECK(started == ElevatedStart::Started);
    CHECK(testfiles::waitForFile(folder / "record.txt"));
    checkRecord(folder.path(), {"elevated", "two words"});
    // A missing program is a failed start, not a refusal of the rights.
    const std::string missing = folder / (std::string("missing") + testfiles::programSuffix);
    CHECK(tova::platform::shellOpenElevated(missing, "") == ElevatedStart::Failed);
}

TEST_CASE(missingProgramIsNotStarted)
{
    const testfiles::TempFolder folder;
    const std::string missing = folder / (std::string("missing") + testfiles::programSuffix);
    CHECK(!shellOpen(missing, "", folder.path()));
    CHECK_EQUAL(runAndWait(missing, "", folder.path(), generous), tova::platform::notStarted);
}

// A user or installation folder whose name the ANSI code page cannot hold, reached with either
// separator: the program starts there and receives its arguments whole.
TEST_CASE(programInAFolderOutsideTheCodePage)
{
    for (const std::string name : {testfiles::cyrillicName, testfiles::chineseName}) {
        const check::Row row(name);
        const testfiles::TempFolder root;
        const std::string folder = root / name;
        CHECK(testfiles::makeFolders(folder));
        const std::string program =
            testfiles::join(folder, name + " tool" + testfiles::programSuffix);
        CHECK(testfiles::copyFile(testfiles::helperProgram(), program));
        std::string slashed = program;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        const std::string parameters = "record 5 " + name + " \"" + name + " " + name + "\"";
        CHECK_EQUAL(runAndWait(slashed, parameters, folder, generous), 5);
        checkRecord(folder, {name.substr(0, name.find(' ')), name.substr(name.find(' ') + 1),
                             name + " " + name});
        fs::remove(testfiles::fsPath(testfiles::join(folder, "record.txt")));
        CHECK(shellOpen(program, parameters, folder));
        CHECK(testfiles::waitForFile(testfiles::join(folder, "record.txt")));
    }
}

// As 7-Zip waiting for an answer that nobody gives: ended when the limit passes, and gone when
// the wait returns, since it no longer holds its running marker.
TEST_CASE(programRunningPastTheLimitIsEnded)
{
    const testfiles::TempFolder folder;
#ifndef _WIN32
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
#endif
    const std::string name = "TovaTest-limit-" + folder.path().substr(
                                                      folder.path().find_last_of("\\/") + 1);
    const std::string parameters = "hold " + name + " \"" + folder.path() + "\"";
    CHECK_EQUAL(runAndWait(testfiles::helperProgram(), parameters, folder.path(),
                           std::chrono::seconds(5)),
                tova::platform::timedOut);
    CHECK(testfiles::exists(folder / "ready"));
    CHECK(!tova::platform::isMarkerHeld(name));
    CHECK(!testfiles::exists(folder / "done"));
}

#ifndef _WIN32
// Wine's shell starts such a program in the caller's folder instead, so this is POSIX only.
TEST_CASE(programIsNotStartedInAMissingFolder)
{
    const testfiles::TempFolder folder;
    CHECK(!shellOpen(testfiles::helperProgram(), "record 0", folder / "missing"));
    CHECK_EQUAL(runAndWait(testfiles::helperProgram(), "record 0", folder / "missing", generous),
                tova::platform::notStarted);
}
#endif

#ifndef _WIN32
namespace {

// A desktop opener that records where and with what it was called, first on PATH.
class FakeOpener final
{
public:
    FakeOpener()
    {
        const std::string script = m_folder / "xdg-open";
        testfiles::writeFile(script, "#!/bin/sh\n"
                                     "printf '%s\\n' \"$PWD\" \"$@\" > \"$0.partial\"\n"
                                     "mv \"$0.partial\" \"$0.calls\"\n"
                                     "exit 4\n");
        ::chmod(script.c_str(), 0755);
        m_oldPath = std::getenv("PATH");
        ::setenv("PATH", (m_folder.path() + ":" + m_oldPath).c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", m_oldPath.c_str(), 1); }

    std::string callsFile() const { return m_folder / "xdg-open.calls"; }

private:
    testfiles::TempFolder m_folder;
    std::string m_oldPath;
};

} // namespace

TEST_CASE(documentsAndAddressesGoToTheDesktopOpener)
{
    const FakeOpener opener;
    const testfiles::TempFolder folder;
    const std::string document = folder / "notes.txt";
    CHECK(testfiles::writeFile(document, "not a program"));
    CHECK(shellOpen(document, "ignored", folder.path()));
    CHECK(testfiles::waitForFile(opener.callsFile()));
    CHECK_EQUAL(testfiles::readLines(opener.callsFile()),
                std::vector<std::string>({folder.path(), document}));
    const std::string address = "http://update.tova.example/setup.exe";
    CHECK_EQUAL(runAndWait(address, "", folder.path(), generous), 4);
    CHECK_EQUAL(testfiles::readLines(opener.callsFile()),
                std::vector<std::string>({folder.path(), address}));
}

// A program of the installation unpacked without its executable mode cannot run: opening it
// as a document would report a start that never happens.
TEST_CASE(installationProgramThatCannotRunIsNotStarted)
{
    const FakeOpener opener;
    const testfiles::TempFolder folder;
    for (const char *name : {"Tova.exe", "TovaLogin.exe", "TovaCrashR.exe", "7z.exe"}) {
        const std::string program = folder / name;
        CHECK(testfiles::writeFile(program, "#!/bin/sh\nexit 0\n"));
        CHECK(!shellOpen(program, "", folder.path()));
        CHECK_EQUAL(runAndWait(program, "", folder.path(), generous), tova::platform::notStarted);
    }
    CHECK(!testfiles::exists(opener.callsFile()));
}

TEST_CASE(missingDocumentIsNotHandedToTheOpener)
{
    const FakeOpener opener;
    const testfiles::TempFolder folder;
    CHECK(!shellOpen(folder / "missing.txt", "", folder.path()));
    CHECK_EQUAL(runAndWait(folder / "missing.txt", "", folder.path(), generous),
                tova::platform::notStarted);
    CHECK(!testfiles::exists(opener.callsFile()));
}
#endif

#ifndef _WIN32
// A started program outlives its starter: it must not write into the starter's standard streams,
// which may be a pipe whose reader is gone by then.
TEST_CASE(shellStartedProgramHasNoneOfTheStartersStreams)
{
    const testfiles::TempFolder folder;
    CHECK(shellOpen("/bin/sh",
                    "-c \"streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)"
                    " && echo \\\"$streams\\\" > streams.partial && mv streams.partial streams.txt\"",
                    folder.path()));
    CHECK(testfiles::waitForFile(folder / "streams.txt"));
    CHECK_EQUAL(testfiles::readLines(folder / "streams.txt"),
                std::vector<std::string>(3, "/dev/null"));
}
#endif
