#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    std::string installedFile(const std::string &folder, const std::string &name) const
    {
        return readFile(join(installed, join(folder, name)));
    }
};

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

// Wine's shell neither merges into an existing folder nor creates a missing target folder, and
// reports success for items it did not move; these cases are therefore proven on POSIX.
#ifndef _WIN32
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

TEST_CASE(aFailedItemFailsTheMove)
{
    const Installation setup;
    testfiles::makeFolders(join(setup.installed, join("Tova.exe.tmp", "busy")));
    writeFile(join(setup.unpacked, "Tova.exe.tmp"), "a file where a folder stands");
    CHECK(!moveFiles(setup.contents(), setup.installed));
    CHECK(fs::is_directory(join(setup.installed, "Tova.exe.tmp")));
    CHECK_EQUAL(readFile(join(setup.installed, "Tova.exe")), std::string("new client"));
    CHECK_EQUAL(testfiles::folderNames(setup.unpacked), Names({"Tova.exe.tmp"}));
    CHECK(!moveFiles(join(setup.unpacked, "missing.dll"), setup.installed));
    CHECK(!moveFiles(join(setup.root / "missing", "*"), setup.installed));
}

// Across file systems rename fails, and a copy that keeps content and modes takes its place.
TEST_CASE(moveAcrossFileSystems)
{
    struct stat shared;
    struct stat temporary;
    const testfiles::TempFolder target;
    if (::stat("/dev/shm", &shared) != 0 || ::stat(target.path().c_str(), &temporary) != 0
        || shared.st_dev == temporary.st_dev)
        SKIP("no second file system at /dev/shm");
    const std::string source = "/dev/shm/tova-platform-move-" + std::to_string(::getpid());
    testfiles::makeFolders(source + "/lib");
    writeFile(source + "/7z.exe", "program");
    ::chmod((source + "/7z.exe").c_str(), 0755);
    writeFile(source + "/empty.txt", "");
    writeFile(source + "/lib/core.dll", "core");
    const bool moved = moveFiles(source + "/*", target.path());
    const std::vector<std::string> left = testfiles::folderNames(source);
    fs::remove_all(source);
    CHECK(moved);
    CHECK_EQUAL(left, Names());
    CHECK_EQUAL(testfiles::folderNames(target.path()), Names({"7z.exe", "empty.txt", "lib"}));
    CHECK_EQUAL(readFile(target / "empty.txt"), std::string());
    CHECK_EQUAL(readFile(target.path() + "/lib/core.dll"), std::string("core"));
    struct stat program;
    CHECK(::stat((target / "7z.exe").c_str(), &program) == 0 && (program.st_mode & 0777) == 0755);
}
#endif
