#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

using testfiles::join;
using tova::platform::FolderLock;

namespace {

// Long enough for any start under Wine; only a broken wait reaches it.
constexpr std::chrono::seconds generous{120};

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

// Asks for the folder's lock from another process: 0 when it was to be had, 1 when not.
int lockElsewhere(const std::string &folder)
{
    return tova::platform::runAndWait(testfiles::helperProgram(), "try-lock " + quoted(folder),
                                      std::string(), generous);
}

// An installation folder and a folder for the signals of the helper programs.
struct Folders
{
    testfiles::TempFolder root;
    std::string installation = root / "Inst";
    std::string other = root / "Other";
    std::string signals = root / "signals";
    std::string moreSignals = root / "more signals";

    Folders()
    {
        for (const std::string &folder : {installation, other, signals, moreSignals})
            testfiles::makeFolders(folder);
        testfiles::makeFolders(join(installation, "sub"));
    }
};

#ifdef _WIN32
// The same folder in capitals and with forward slashes.
std::string otherSpelling(std::string path)
{
    for (char &c : path) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '\\')
            c = '/';
    }
    return path;
}
#endif

} // namespace

TEST_CASE(oneHolderPerFolderWithinThisProcess)
{
    const Folders folders;
    const std::string &folder = folders.installation;
    {
        const FolderLock lock(folder);
        CHECK(lock.isHeld());
        CHECK(!FolderLock(folder).isHeld());
        CHECK(!FolderLock(folder + testfiles::separator).isHeld());
        CHECK(!FolderLock(join(join(folder, "sub"), "..")).isHeld());
        CHECK(!FolderLock(join(join(folders.root.path(), "."), "Inst")).isHeld());
#ifdef _WIN32
        CHECK(!FolderLock(otherSpelling(folder)).isHeld());
        CHECK(!FolderLock(otherSpelling(folder) + "/").isHeld());
#endif
        const FolderLock other(folders.other);
        CHECK(other.isHeld());
        CHECK(!FolderLock(folders.other).isHeld());
        CHECK(FolderLock(join(folder, "sub")).isHeld());
    }
    CHECK(FolderLock(folder).isHeld());
    CHECK(FolderLock(folder + testfiles::separator).isHeld());
    CHECK(FolderLock(folders.other).isHeld());
}

TEST_CASE(oneHolderPerFolderAcrossProcesses)
{
    const Folders folders;
    const std::string &folder = folders.installation;
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "lock " + quoted(folder) + " " + quoted(folders.signals),
                                    folders.signals));
    CHECK(testfiles::waitForFile(join(folders.signals, "ready")));
    CHECK(!FolderLock(folder).isHeld());
    CHECK(!FolderLock(folder + testfiles::separator).isHeld());
#ifdef _WIN32
    CHECK(!FolderLock(otherSpelling(folder)).isHeld());
#endif
    CHECK_EQUAL(lockElsewhere(folder), 1);
    CHECK(FolderLock(folders.other).isHeld());
    CHECK_EQUAL(lockElsewhere(folders.other), 0);
    CHECK(testfiles::writeFile(join(folders.signals, "release"), ""));
    CHECK(testfiles::waitForFile(join(folders.signals, "done")));
    CHECK(!testfiles::exists(join(folders.signals, "refused")));
    {
        const FolderLock lock(folder);
        CHECK(lock.isHeld());
        CHECK_EQUAL(lockElsewhere(folder), 1);
    }
    CHECK_EQUAL(lockElsewhere(folder), 0);
}

// The holder ended from outside (SIGKILL, TerminateProcess), as runAndWait ends a program that
// runs past its limit: the system drops its lock.
TEST_CASE(killedHolderLeavesTheLockFree)
{
    const Folders folders;
    const std::string &folder = folders.installation;
    int status = 0;
    {
        const testfiles::Background holder([&] {
            status = tova::platform::runAndWait(
                testfiles::helperProgram(),
                "lock " + quoted(folder) + " " + quoted(folders.signals), folders.signals,
                std::chrono::seconds(8));
        });
        CHECK(testfiles::waitForFile(join(folders.signals, "ready")));
        CHECK(!FolderLock(folder).isHeld());
    }
    CHECK_EQUAL(status, tova::platform::timedOut);
    CHECK(!testfiles::exists(join(folders.signals, "done")));
    CHECK(FolderLock(folder).isHeld());
    CHECK_EQUAL(lockElsewhere(folder), 0);
}

// The launcher starts the client and 7-Zip while it holds the lock; they must not keep it once
// the launcher has let go.
TEST_CASE(startedProgramsDoNotKeepTheLock)
{
    const Folders folders;
    const std::string &folder = folders.installation;
    int status = -100;
    std::unique_ptr<testfiles::Background> waiting;
    {
        const FolderLock lock(folder);
        CHECK(lock.isHeld());
        CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                        "wait " + quoted(folders.signals), folders.signals));
        waiting = std::make_unique<testfiles::Background>([&] {
            status = tova::platform::runAndWait(testfiles::helperProgram(),
                                                "wait " + quoted(folders.moreSignals),
                                                folders.moreSignals, generous);
        });
        CHECK(testfiles::waitForFile(join(folders.signals, "ready")));
        CHECK(testfiles::waitForFile(join(folders.moreSignals, "ready")));
    }
    CHECK(FolderLock(folder).isHeld());
    CHECK_EQUAL(lockElsewhere(folder), 0);
    CHECK(testfiles::writeFile(join(folders.signals, "release"), ""));
    CHECK(testfiles::writeFile(join(folders.moreSignals, "release"), ""));
    waiting->join();
    CHECK_EQUAL(status, 0);
    CHECK(testfiles::waitForFile(join(folders.signals, "done")));
}

#ifndef _WIN32
// The lock lies on the folder itself, which must be there.
TEST_CASE(missingFolderIsNotLocked)
{
    const Folders folders;
    CHECK(!FolderLock(folders.root / "missing").isHeld());
}
#endif

#ifdef _WIN32
namespace {

// The name platform.h promises, for a folder whose full path is plain ASCII.
std::string lockName(const std::string &folder)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : otherSpelling(folder)) {
        hash ^= static_cast<unsigned char>(c == '/' ? '\\' : c);
        hash *= 0x100000001b3ULL;
    }
    std::string digits(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        digits[std::size_t(i)] = "0123456789ABCDEF"[hash & 0xF];
    return "Global\\TovaInstall-" + digits;
}

bool mutexExists(const std::string &name)
{
    const std::wstring wideName(name.begin(), name.end());
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, wideName.c_str());
    if (mutex)
        ::CloseHandle(mutex);
    return mutex != nullptr;
}

} // namespace

TEST_CASE(lockIsTheGlobalMutexNamedAfterTheFolder)
{
    const Folders folders;
    const std::string name = lockName(folders.installation);
    CHECK(!mutexExists(name));
    {
        const FolderLock lock(folders.installation + "\\");
        CHECK(lock.isHeld());
        CHECK(mutexExists(name));
    }
    CHECK(!mutexExists(name));
}

// An installer running with more rights made the mutex, which this process may not open: the
// folder is taken, not locked anew in the session's own namespace.
TEST_CASE(globalMutexThatMayNotBeOpenedIsTaken)
{
    const Folders folders;
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "hold-denied " + lockName(folders.installation) + " "
                                        + quoted(folders.signals),
                                    folders.signals));
    CHECK(testfiles::waitForFile(join(folders.signals, "ready")));
    CHECK(!FolderLock(folders.installation).isHeld());
    CHECK(testfiles::writeFile(join(folders.signals, "release"), ""));
    CHECK(testfiles::waitForFile(join(folders.signals, "done")));
    CHECK(FolderLock(folders.installation).isHeld());
}
#endif
