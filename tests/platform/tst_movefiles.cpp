/*
 * Checks on real files that the platform layer renames, makes writable and flushes what it is
 * given, and that it reports failure where it must refuse. Cases work in a temporary folder of
 * their own and then read names, attributes or contents back, so a true result alone does not
 * satisfy them. The paths cover non-ASCII names, both separators and lengths beyond 300
 * characters. The case of the busy file needs a second process: it starts the helper program and
 * keeps in step with it through the signal files "ready", "release" and "done", in that order.
 */
#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <algorithm>
#include <filesystem>

using testfiles::join;
using testfiles::readFile;
using testfiles::writeFile;

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Replaces every separator by "/", which Windows takes as well.
std::string slashed(std::string path)
{
    // The path is a copy, so the caller's string keeps its own separators; a path without
    // backslashes comes back unchanged.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

// The target name must be free: an existing file there makes renameItem fail, where the plain
// POSIX rename would silently replace it.
TEST_CASE(renameToAFreeName)
{
    const testfiles::TempFolder root;
    const std::string from = root / testfiles::cyrillicName;
    const std::string to = root / testfiles::chineseName;
    writeFile(from, "content");
    writeFile(root / "taken", "other");
    CHECK(!tova::platform::renameItem(from, root / "taken"));
    CHECK_EQUAL(readFile(root / "taken"), std::string("other"));
    // The refused attempt must have left the source where it was, or there would be nothing to
    // move here.
    CHECK(tova::platform::renameItem(from, to));
    CHECK_EQUAL(readFile(to), std::string("content"));
    CHECK(!testfiles::exists(from));
    // The source left with the rename before, so a further one must report failure although its
    // target is free.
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
    // The folder is included because on POSIX its write permission, not that of the file, decides
    // whether the file can be removed below.
    const std::vector<std::string> paths{file, folder};
#endif
    for (const std::string &path : paths) {
        const check::Row row(path);
        CHECK(testfiles::setReadOnly(path, true));
        // Proves that the attribute was really set; otherwise the check after makeWritable would
        // pass on an item that had been writable all along.
        CHECK(testfiles::isReadOnly(path));
        CHECK(tova::platform::makeWritable(path));
        CHECK(!testfiles::isReadOnly(path));
        CHECK(tova::platform::makeWritable(path)); // already writable
    }
    std::error_code error;
    CHECK(fs::remove(testfiles::fsPath(file), error));
    // The file has just been removed: a path that names nothing is a failure, unlike an item that
    // is already writable.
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
    // With an error code as argument, remove returns false for a refused deletion instead of
    // throwing, so the case can go on to clear the attribute and try again.
    CHECK(!fs::remove(testfiles::fsPath(file), error));
    CHECK(testfiles::exists(file));
    CHECK(tova::platform::makeWritable(file));
    CHECK(fs::remove(testfiles::fsPath(file), error));
}

// A scanner holds a file just written for a moment: the rename waits for it, and gives up when it
// is held longer than its patience.
TEST_CASE(busyFileIsRenamedOnceReleased)
{
    const testfiles::TempFolder root;
    const testfiles::TempFolder signals;
    const std::string busy = root / "Tova.exe";
    CHECK(writeFile(busy, "new client"));
    // shellOpen does not wait for the program to end, so the helper can hold the file while this
    // case goes on. The quotes keep a path with blanks together as one argument.
    CHECK(tova::platform::shellOpen(testfiles::helperProgram(),
                                    "busy \"" + busy + "\" \"" + signals.path() + "\"",
                                    signals.path()));
    // Without this wait the rename could come before the helper has the file in its hands, and
    // succeed at once.
    CHECK(testfiles::waitForFile(signals / "ready"));
    const std::chrono::milliseconds brief(200);
    const auto started = std::chrono::steady_clock::now();
    // "release" is not written yet, so the file stays held for the whole 200 ms and the attempt
    // has to run out of patience.
    CHECK(!tova::platform::renameItem(busy, busy + ".tmp", brief));
    CHECK(std::chrono::steady_clock::now() - started >= brief); // it tried for its patience
    CHECK(writeFile(signals / "release", ""));
    // The helper may still be letting go at this moment. The default patience has to bridge that
    // gap, which is why "done" is awaited only after the rename.
    CHECK(tova::platform::renameItem(busy, busy + ".tmp"));
    CHECK(testfiles::waitForFile(signals / "done"));
    CHECK_EQUAL(readFile(busy + ".tmp"), std::string("new client"));
    CHECK(!testfiles::exists(busy));
}
#endif

// Past the old limit of 260 characters on Windows, and named with "/" and "..".
TEST_CASE(longPathsMoveRenameAndFlush)
{
    const testfiles::TempFolder root;
    const std::string parent = testfiles::longFolder(root / "from");
    const std::string from = join(parent, "ut");
    const std::string to = testfiles::longFolder(root / "to");
    CHECK(testfiles::makeFolders(join(from, "plugins")));
    // Gives the ".." further down a real folder to step out of: POSIX resolves "other/.." only if
    // "other" exists.
    CHECK(testfiles::makeFolders(join(parent, "other")));
    CHECK(testfiles::makeFolders(to));
    const std::string file = join(from, "Tova.exe");
    CHECK(writeFile(file, "new client"));
    CHECK(writeFile(join(from, join("plugins", "a.dll")), "new plugin"));
    // Guards the case itself: with shorter paths the checks below would pass without ever going
    // beyond the old limit.
    CHECK(file.size() > 300);
    CHECK(tova::platform::flushFile(file));
    // Windows takes paths with the long-path prefix literally, "/" and ".." included, so code that
    // relies on the prefix must normalise the path first. The slashed and roundabout spellings in
    // this case cover that.
    CHECK(tova::platform::flushFile(slashed(file)));
    CHECK(tova::platform::flushFolder(from));
    CHECK(testfiles::setReadOnly(file, true));
    CHECK(tova::platform::makeWritable(slashed(file)));
    CHECK(!testfiles::isReadOnly(file));
    // The file travels in three steps: to ".tmp" in place, across to the other folder, and there
    // to its final name.
    CHECK(tova::platform::renameItem(file, file + ".tmp"));
    CHECK(tova::platform::renameItem(slashed(file + ".tmp"), join(to, "Tova.exe.tmp")));
    CHECK_EQUAL(readFile(join(to, "Tova.exe.tmp")), std::string("new client"));
    CHECK(tova::platform::renameItem(join(to, "Tova.exe.tmp"), join(to, "Tova.exe")));
    // Another spelling of from: parent/other/../ut is parent/ut.
    const std::string roundabout = join(join(join(parent, "other"), ".."), "ut");
    // A folder moves with its contents, so a.dll is read below through the new path without having
    // been renamed itself.
    CHECK(tova::platform::renameItem(join(roundabout, "plugins"), slashed(join(to, "plugins"))));
    CHECK_EQUAL(testfiles::folderNames(to), Names({"Tova.exe", "plugins"}));
    CHECK_EQUAL(readFile(join(to, join("plugins", "a.dll"))), std::string("new plugin"));
    CHECK_EQUAL(testfiles::folderNames(from), Names());
    // Both items have left, so from is an empty folder by now, and it must move like a full one.
    CHECK(tova::platform::renameItem(from, join(to, "ut")));
    CHECK_EQUAL(testfiles::folderNames(parent), Names({"other"}));
    CHECK_EQUAL(testfiles::folderNames(to), Names({"Tova.exe", "plugins", "ut"}));
}

// Each function takes only its own kind of item: a missing path, a folder passed as a file and a
// file passed as a folder are all refused, and flushing leaves the content as it was.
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
    // Linux lets a folder be opened and synced much like a file, so success of the system calls
    // alone would not give this refusal.
    CHECK(!tova::platform::flushFile(folder));
    CHECK(!tova::platform::flushFolder(file));
}

// Every file that reached the disk is counted once; the rest come back by name, for the caller
// to take one by one.
TEST_CASE(flushFilesCountsWhatReachedTheDiskAndReturnsTheRest)
{
    const testfiles::TempFolder root;
    const std::string folder = root / testfiles::chineseName;
    const std::string first = join(folder, testfiles::cyrillicName);
    const std::string second = root / "Tova.exe";
    const std::string missing = root / "missing";
    CHECK(testfiles::makeFolders(folder));
    CHECK(writeFile(first, "first"));
    CHECK(writeFile(second, "second"));
    // The two entries that cannot be flushed as files: one is a folder, the other does not exist.
    Names refused{folder, missing};
    // Both lists are sorted before they are compared, so the order in which names come back is
    // left open.
    std::sort(refused.begin(), refused.end());
    int flushed = 0;
    const auto count = [&flushed] { ++flushed; };

    // Of the four paths, first and second reach the disk, so count runs twice and flushed becomes
    // 2; missing and folder come back. The bad entry between the two good ones must not stop the
    // rest.
    Names left = tova::platform::flushFiles({first, missing, slashed(second), folder}, count);
    std::sort(left.begin(), left.end());
    CHECK_EQUAL(left, refused);
    CHECK_EQUAL(flushed, 2);
    CHECK_EQUAL(readFile(first), std::string("first"));
    CHECK_EQUAL(readFile(second), std::string("second"));

    // An empty list flushes nothing and must not call count, and the call after it passes no
    // callback at all, so flushed stays at 2.
    CHECK_EQUAL(tova::platform::flushFiles({}, count), Names());
    CHECK_EQUAL(tova::platform::flushFiles({second}), Names());
    CHECK_EQUAL(flushed, 2);
}
