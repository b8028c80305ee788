#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <algorithm>
#include <filesystem>
#include <map>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;
using testfiles::join;
using testfiles::readFile;
using testfiles::writeFile;
using tova::platform::moveFiles;

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// An unpacked package in "ut" and an installation in "inst" that already holds older files;
// the folder "lib" is on both sides only after installLibrary().
struct Installation
{
    testfiles::TempFolder root;
    std::string unpacked = root / "ut";
    std::string installed = root / "inst";

    Installation()
    {
        testfiles::makeFolders(join(unpacked, join("lib", "plugins")));
        testfiles::makeFolders(join(unpacked, "skins"));
        testfiles::makeFolders(installed);
        writeFile(join(unpacked, "Tova.exe"), "new client");
        writeFile(join(unpacked, join("lib", "core.dll")), "new core");
        writeFile(join(unpacked, join("lib", join("plugins", "a.dll"))), "new plugin");
        writeFile(join(unpacked, join("skins", "blue.qss")), "new skin");
        writeFile(join(installed, "Tova.exe"), "old client");
        writeFile(join(installed, "keep.dat"), "kept");
    }
    void installLibrary() const
    {
        testfiles::makeFolders(join(installed, "lib"));
        writeFile(join(installed, join("lib", "core.dll")), "old core");
        writeFile(join(installed, join("lib", "keep.dat")), "kept");
    }
    std::string contents() const { return join(unpacked, "*"); }
    // Each file of the package, by its path within the package, with its content.
    static std::map<std::string, std::string> packageFiles()
    {
        return {{"Tova.exe", "new client"},
                {join("lib", "core.dll"), "new core"},
                {join("lib", join("plugins", "a.dll")), "new plugin"},
                {join("skins", "blue.qss"), "new skin"}};
    }
    std::string installedFile(const std::string &folder, const std::string &name) const
    {
        return readFile(join(installed, join(folder, name)));
    }
};

// After a move that failed, each file of the package is in one place: moved into the
// installation or still where it was unpacked. The files the installation had stay as well.
void checkNothingLost(const Installation &setup)
{
    for (const auto &[path, content] : Installation::packageFiles()) {
        const check::Row row(path);
        const bool unpacked = readFile(join(setup.unpacked, path)) == content;
        const bool installed = readFile(join(setup.installed, path)) == content;
        CHECK(unpacked != installed);
    }
    CHECK_EQUAL(readFile(join(setup.installed, "keep.dat")), std::string("kept"));
}

// Replaces every separator by "/", which Windows takes as well.
std::string slashed(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

TEST_CASE(contentsMoveIntoTheInstallation)
{
    const Installation setup;
    CHECK(moveFiles(setup.contents(), setup.installed));
    CHECK_EQUAL(readFile(join(setup.installed, "Tova.exe")), std::string("new client"));
    CHECK_EQUAL(readFile(join(setup.installed, "keep.dat")), std::string("kept"));
    CHECK_EQUAL(setup.installedFile("skins", "blue.qss"), std::string("new skin"));
    CHECK_EQUAL(setup.installedFile("lib", join("plugins", "a.dll")), std::string("new plugin"));
    CHECK(fs::is_directory(setup.unpacked));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names());
}

TEST_CASE(singleItemsMoveIntoTheTarget)
{
    const Installation setup;
    CHECK(moveFiles(join(setup.unpacked, "Tova.exe"), setup.installed));
    CHECK(moveFiles(join(setup.unpacked, "skins"), setup.installed));
    CHECK_EQUAL(readFile(join(setup.installed, "Tova.exe")), std::string("new client"));
    CHECK_EQUAL(setup.installedFile("skins", "blue.qss"), std::string("new skin"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names({"lib"}));
}

TEST_CASE(namesOutsideTheCodePageMove)
{
    const testfiles::TempFolder root;
    const std::string unpacked = join(root / testfiles::cyrillicName, "ut");
    const std::string installed = root / testfiles::chineseName;
    const std::string file = std::string(testfiles::cyrillicName) + ".dll";
    testfiles::makeFolders(join(unpacked, testfiles::chineseName));
    testfiles::makeFolders(installed);
    writeFile(join(unpacked, file), "file");
    writeFile(join(unpacked, join(testfiles::chineseName, file)), "nested");
    CHECK(moveFiles(join(unpacked, "*"), installed));
    CHECK_EQUAL(readFile(join(installed, file)), std::string("file"));
    CHECK_EQUAL(readFile(join(installed, join(testfiles::chineseName, file))),
                std::string("nested"));
    CHECK_EQUAL(testfiles::folderNames(unpacked), Names());
}

TEST_CASE(renameToAFreeName)
{
    const testfiles::TempFolder root;
    const std::string from = root / testfiles::cyrillicName;
    const std::string to = root / testfiles::chineseName;
    writeFile(from, "content");
    writeFile(root / "taken", "other");
    CHECK(!tova::platform::renameItem(from, root / "taken"));
    CHECK_EQUAL(readFile(root / "taken"), std::string("other"));
    CHECK(tova::platform::renameItem(from, to));
    CHECK_EQUAL(readFile(to), std::string("content"));
    CHECK(!testfiles::exists(from));
    CHECK(!tova::platform::renameItem(from, root / "again"));
}

// 7-Zip restores the read-only attribute of archived files and folders, which stops their
// deletion on Windows; on POSIX a folder without write permission keeps its entries.
TEST_CASE(readOnlyItemsBecomeDeletable)
{
    const testfiles::TempFolder root;
    const std::string folder = root / "ut";
    const std::string file = join(folder, testfiles::chineseName);
    testfiles::makeFolders(folder);
    writeFile(file, "restored read-only");
#ifdef _WIN32
    // Wine keeps no read-only attribute on folders.
    const std::vector<std::string> paths{file};
#else
    const std::vector<std::string> paths{file, folder};
#endif
    for (const std::string &path : paths) {
        const check::Row row(path);
        CHECK(testfiles::setReadOnly(path, true));
        CHECK(testfiles::isReadOnly(path));
        CHECK(tova::platform::makeWritable(path));
        CHECK(!testfiles::isReadOnly(path));
        CHECK(tova::platform::makeWritable(path)); // already writable
    }
    std::error_code error;
    CHECK(fs::remove(testfiles::fsPath(file), error));
    CHECK(!tova::platform::makeWritable(file));
}

#ifdef _WIN32
// Windows refuses to delete a read-only file: the attribute above is what stood in the way.
TEST_CASE(readOnlyFileResistsDeletionUntilMadeWritable)
{
    const testfiles::TempFolder root;
    const std::string file = root / "leftover.dll";
    writeFile(file, "restored read-only");
    CHECK(testfiles::setReadOnly(file, true));
    std::error_code error;
    CHECK(!fs::remove(testfiles::fsPath(file), error));
    CHECK(testfiles::exists(file));
    CHECK(tova::platform::makeWritable(file));
    CHECK(fs::remove(testfiles::fsPath(file), error));
}

// A scanner holds a file just written for a moment: the rename waits for it, and gives up when it
// is held longer than its patience.
TEST_CASE(busyFileIsRenamedOnceReleased)
{
    const Installation setup;
    const testfiles::TempFolder signals;
    const std::string busy = join(setup.unpacked, "Tova.exe");
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "busy \"" + busy + "\" \"" + signals.path() + "\"",
                                    signals.path()));
    CHECK(testfiles::waitForFile(signals / "ready"));
    const std::chrono::milliseconds brief(200);
    CHECK(!tova::platform::renameItem(busy, busy + ".tmp", brief));
    CHECK(writeFile(signals / "release", ""));
    CHECK(tova::platform::renameItem(busy, busy + ".tmp"));
    CHECK(testfiles::waitForFile(signals / "done"));
    CHECK(moveFiles(busy + ".tmp", setup.installed));
    CHECK_EQUAL(readFile(join(setup.installed, "Tova.exe.tmp")), std::string("new client"));
}

namespace {

// Open for reading without letting others delete or rename it, as a scanner does.
HANDLE holdOpen(const std::string &path)
{
    return ::CreateFileW(testfiles::fsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// The shell's own move skipped such a file without a word and reported success, and the commit
// then deleted the old copy of a file that never arrived.
TEST_CASE(fileHeldOpenFailsTheMoveAndNothingIsLost)
{
    const Installation setup;
    setup.installLibrary();
    const HANDLE held = holdOpen(join(setup.unpacked, join("lib", "core.dll")));
    CHECK(held != INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    CHECK(!moveFiles(setup.contents(), setup.installed, 300ms));
    CHECK(std::chrono::steady_clock::now() - started >= 300ms);
    ::CloseHandle(held);
    CHECK_EQUAL(readFile(join(setup.unpacked, join("lib", "core.dll"))), std::string("new core"));
    CHECK_EQUAL(setup.installedFile("lib", "core.dll"), std::string("old core"));
    CHECK_EQUAL(setup.installedFile("lib", "keep.dat"), std::string("kept"));
    checkNothingLost(setup);
}

TEST_CASE(fileHeldBrieflyIsMovedOnceReleased)
{
    const Installation setup;
    setup.installLibrary();
    const HANDLE held = holdOpen(join(setup.unpacked, join("lib", "core.dll")));
    CHECK(held != INVALID_HANDLE_VALUE);
    const auto started = std::chrono::steady_clock::now();
    const testfiles::Background scanner([held] {
        testfiles::pause(100);
        ::CloseHandle(held);
    });
    CHECK(moveFiles(setup.contents(), setup.installed, 2s));
    CHECK(std::chrono::steady_clock::now() - started >= 100ms); // it waited for the file
    for (const auto &[path, content] : Installation::packageFiles())
        CHECK_EQUAL(readFile(join(setup.installed, path)), content);
    CHECK_EQUAL(setup.installedFile("lib", "keep.dat"), std::string("kept"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names());
}
#endif

TEST_CASE(contentsMoveIntoANewFolder)
{
    const Installation setup;
    const std::string target = setup.root / "fresh";
    CHECK(moveFiles(setup.contents(), target));
    CHECK_EQUAL(testfiles::folderNames(target), Names({"Tova.exe", "lib", "skins"}));
    CHECK_EQUAL(readFile(join(target, join("lib", join("plugins", "a.dll")))),
                std::string("new plugin"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names());
}

TEST_CASE(foldersMergeIntoExistingFolders)
{
    const Installation setup;
    setup.installLibrary();
    CHECK(moveFiles(setup.contents(), setup.installed));
    CHECK_EQUAL(setup.installedFile("lib", "core.dll"), std::string("new core"));
    CHECK_EQUAL(setup.installedFile("lib", "keep.dat"), std::string("kept"));
    CHECK_EQUAL(setup.installedFile("lib", join("plugins", "a.dll")), std::string("new plugin"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names());
}

TEST_CASE(foldersMoveAsItems)
{
    const Installation setup;
    setup.installLibrary();
    CHECK(moveFiles(join(setup.unpacked, "lib"), setup.installed));
    CHECK(moveFiles(join(setup.unpacked, "skins") + testfiles::separator, setup.root / "fresh"));
    CHECK_EQUAL(setup.installedFile("lib", "core.dll"), std::string("new core"));
    CHECK_EQUAL(setup.installedFile("lib", "keep.dat"), std::string("kept"));
    CHECK_EQUAL(setup.installedFile("lib", join("plugins", "a.dll")), std::string("new plugin"));
    CHECK_EQUAL(readFile(join(setup.root / "fresh", join("skins", "blue.qss"))),
                std::string("new skin"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names({"Tova.exe"}));
}

// Windows stops at the failed item; POSIX moves the others all the same. Either way nothing is
// lost, and the caller rolls back.
TEST_CASE(aFailedItemFailsTheMove)
{
    const Installation setup;
    testfiles::makeFolders(join(setup.installed, join("Tova.exe.tmp", "busy")));
    writeFile(join(setup.unpacked, "Tova.exe.tmp"), "a file where a folder stands");
    CHECK(!moveFiles(setup.contents(), setup.installed));
    CHECK(fs::is_directory(join(setup.installed, "Tova.exe.tmp")));
    CHECK_EQUAL(readFile(join(setup.unpacked, "Tova.exe.tmp")),
                std::string("a file where a folder stands"));
    checkNothingLost(setup);
#ifndef _WIN32
    CHECK_EQUAL(readFile(join(setup.installed, "Tova.exe")), std::string("new client"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names({"Tova.exe.tmp"}));
#endif
    CHECK(!moveFiles(join(setup.unpacked, "missing.dll"), setup.installed));
    CHECK(!moveFiles(join(setup.root / "missing", "*"), setup.installed));
}

// Across file systems rename fails, and a copy that keeps content (and on POSIX modes) takes its
// place. Under Wine the drive Z: is the root of the Unix file system.
TEST_CASE(moveAcrossFileSystems)
{
    const testfiles::TempFolder target;
#ifdef _WIN32
    if (!fs::is_directory("Z:\\dev\\shm"))
        SKIP("no second file system at Z:\\dev\\shm");
    const std::string source =
        "Z:\\dev\\shm\\tova-platform-move-" + std::to_string(::GetCurrentProcessId());
#else
    struct stat shared;
    struct stat temporary;
    if (::stat("/dev/shm", &shared) != 0 || ::stat(target.path().c_str(), &temporary) != 0
        || shared.st_dev == temporary.st_dev)
        SKIP("no second file system at /dev/shm");
    const std::string source = "/dev/shm/tova-platform-move-" + std::to_string(::getpid());
#endif
    testfiles::makeFolders(join(source, "lib"));
    writeFile(join(source, "7z.exe"), "program");
#ifndef _WIN32
    ::chmod((source + "/7z.exe").c_str(), 0755);
#endif
    writeFile(join(source, "empty.txt"), "");
    writeFile(join(source, join("lib", "core.dll")), "core");
    const bool moved = moveFiles(join(source, "*"), target.path());
    const std::vector<std::string> left = testfiles::folderNames(source);
    fs::remove_all(source);
    CHECK(moved);
    CHECK_EQUAL(left, Names());
    CHECK_EQUAL(testfiles::folderNames(target.path()), Names({"7z.exe", "empty.txt", "lib"}));
    CHECK_EQUAL(readFile(target / "empty.txt"), std::string());
    CHECK_EQUAL(readFile(join(target.path(), join("lib", "core.dll"))), std::string("core"));
#ifndef _WIN32
    struct stat program;
    CHECK(::stat((target / "7z.exe").c_str(), &program) == 0 && (program.st_mode & 0777) == 0755);
#endif
}

// Past the old limit of 260 characters on Windows, and named with "/" and "..".
TEST_CASE(longPathsMoveRenameAndFlush)
{
    const testfiles::TempFolder root;
    const std::string parent = testfiles::longFolder(root / "from");
    const std::string from = join(parent, "ut");
    const std::string to = testfiles::longFolder(root / "to");
    CHECK(testfiles::makeFolders(join(from, "plugins")));
    CHECK(testfiles::makeFolders(join(parent, "other")));
    CHECK(testfiles::makeFolders(to));
    const std::string file = join(from, "Tova.exe");
    CHECK(writeFile(file, "new client"));
    CHECK(writeFile(join(from, join("plugins", "a.dll")), "new plugin"));
    CHECK(file.size() > 300);
    CHECK(tova::platform::flushFile(file));
    CHECK(tova::platform::flushFile(slashed(file)));
    CHECK(tova::platform::flushFolder(from));
    CHECK(testfiles::setReadOnly(file, true));
    CHECK(tova::platform::makeWritable(slashed(file)));
    CHECK(!testfiles::isReadOnly(file));
    CHECK(tova::platform::renameItem(file, file + ".tmp"));
    CHECK(moveFiles(slashed(file + ".tmp"), to));
    CHECK_EQUAL(readFile(join(to, "Tova.exe.tmp")), std::string("new client"));
    CHECK(tova::platform::renameItem(join(to, "Tova.exe.tmp"), join(to, "Tova.exe")));
    CHECK(moveFiles(join(join(join(join(parent, "other"), ".."), "ut"), "*"), slashed(to)));
    CHECK_EQUAL(testfiles::folderNames(to), Names({"Tova.exe", "plugins"}));
    CHECK_EQUAL(readFile(join(to, join("plugins", "a.dll"))), std::string("new plugin"));
    CHECK_EQUAL(testfiles::folderNames(from), Names());
    CHECK(moveFiles(from, to));
    CHECK_EQUAL(testfiles::folderNames(parent), Names({"other"}));
    CHECK_EQUAL(testfiles::folderNames(to), Names({"Tova.exe", "plugins", "ut"}));
}

TEST_CASE(flushWritesFilesAndFolders)
{
    const testfiles::TempFolder root;
    const std::string folder = root / testfiles::chineseName;
    const std::string file = join(folder, testfiles::cyrillicName);
    CHECK(testfiles::makeFolders(folder));
    CHECK(writeFile(file, "content"));
    CHECK(tova::platform::flushFile(file));
    CHECK(tova::platform::flushFolder(folder));
    CHECK(tova::platform::flushFolder(root.path()));
    CHECK_EQUAL(readFile(file), std::string("content"));
    CHECK(!tova::platform::flushFile(join(folder, "missing")));
    CHECK(!tova::platform::flushFolder(root / "missing"));
    CHECK(!tova::platform::flushFile(folder));
    CHECK(!tova::platform::flushFolder(file));
}
