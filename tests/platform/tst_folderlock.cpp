#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <filesystem>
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

// Another name of the same folder, made below root: a link elsewhere; under Wine the "Z:" form
// of the Unix path, on Windows a drive letter of its own. Empty when none could be made.
std::string anotherName(const std::string &folder, const std::string &root)
{
#ifdef _WIN32
    using UnixName = char *(CDECL *)(const wchar_t *);
    const auto unixName = reinterpret_cast<UnixName>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
    (void)root;
    const std::wstring wideFolder(folder.begin(), folder.end()); // ASCII below the temp folder
    if (unixName) {
        char *path = unixName(wideFolder.c_str());
        if (!path)
            return std::string();
        std::string drivePath = std::string("Z:") + path;
        ::HeapFree(::GetProcessHeap(), 0, path);
        for (char &c : drivePath)
            c = c == '/' ? '\\' : c;
        return drivePath;
    }
    for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
        const wchar_t drive[] = {letter, L':', L'\0'};
        if (::DefineDosDeviceW(0, drive, wideFolder.c_str()))
            return std::string(1, char(letter)) + ":\\";
    }
    return std::string();
#else
    const std::string link = join(root, "Link");
    std::error_code error;
    std::filesystem::create_directory_symlink(testfiles::fsPath(folder), testfiles::fsPath(link),
                                              error);
    return error ? std::string() : link;
#endif
}

} // namespace

TEST_CASE(oneHolderPerFolderWithinThisProcess)
{
    const Folders folders;
    const std::string &folder = folders.installation;
    {
        const FolderLock lock(folder);
        CHECK(lock.isHeld());
        CHECK(!lock.isTaken());
        CHECK(!FolderLock(folder).isHeld());
        CHECK(FolderLock(folder).isTaken());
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
    CHECK(!FolderLock(folder).isTaken());
    CHECK(FolderLock(folder + testfiles::separator).isHeld());
    CHECK(FolderLock(folders.other).isHeld());
}

// Not its spelling: a link to the folder, or another drive that shows it, is the same folder.
TEST_CASE(everyNameOfTheFolderIsTheSameLock)
{
    const Folders folders;
    const std::string otherName = anotherName(folders.installation, folders.root.path());
    CHECK(!otherName.empty());
    {
        const FolderLock lock(folders.installation);
        CHECK(lock.isHeld());
        CHECK(!FolderLock(otherName).isHeld());
        CHECK_EQUAL(lockElsewhere(otherName), 1);
    }
    {
        const FolderLock lock(otherName);
        CHECK(lock.isHeld());
        CHECK(!FolderLock(folders.installation).isHeld());
    }
#ifdef _WIN32
    if (otherName.size() == 3) { // a drive letter of this test
        const std::wstring drive(otherName.begin(), otherName.begin() + 2);
        ::DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
    }
#endif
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

// The lock lies on the folder or in it, which must be there; nobody else holds it either.
TEST_CASE(missingFolderIsNotLocked)
{
    const Folders folders;
    const FolderLock lock(folders.root / "missing");
    CHECK(!lock.isHeld());
    CHECK(!lock.isTaken());
}

#ifdef _WIN32
// The lock file stays in the folder, and nobody deletes it while it is held: a new file there
// would be a second lock.
TEST_CASE(lockFileInsideTheFolderCannotBeDeletedWhileHeld)
{
    const Folders folders;
    const std::string lockFile = join(folders.installation, ".tovalogin.lock");
    const std::wstring wideLockFile(lockFile.begin(), lockFile.end());
    {
        const FolderLock lock(folders.installation);
        CHECK(lock.isHeld());
        CHECK(testfiles::exists(lockFile));
        CHECK(!::DeleteFileW(wideLockFile.c_str()));
    }
    CHECK(testfiles::exists(lockFile));
    CHECK(FolderLock(folders.installation).isHeld());
}
#endif
