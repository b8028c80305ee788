/*
 * Tests the reader that finds a version record in a file's bytes and returns the file version as
 * one 64-bit number. PE fixtures are read whole, then cut, patched or overwritten in memory, and
 * the damaged copies go to findVersionRecord() or through a temporary file to fileVersion().
 * Hand-built records with no PE file around them test the plain signature search. An offset of -1
 * and a version of 0 both mean that nothing was found. The helpers word() and putWord() share one
 * little-endian view of the bytes and check no bounds, so callers must pass offsets inside the
 * buffer.
 */
#include "check.h"
#include "platform.h"
#include "testfiles.h"

#include <cstdio>
#include <cstdlib>
#include <random>

using tova::platform::fileVersion;

namespace {

using Bytes = std::vector<unsigned char>;

// Four 16-bit fields, the first in the highest bits: 0x0003, 0x0007, 0x040E and 0x0005 are version
// 3.7.1038.5.
constexpr std::uint64_t fixtureVersion = 0x0003'0007'040E'0005;
constexpr std::size_t recordSize = 52;

long long findVersionRecord(const Bytes &bytes)
{
    return tova::platform::findVersionRecord(bytes.data(), bytes.size());
}

std::string fixture(const char *name)
{
    return testfiles::join(testfiles::buildFolder(), name);
}

Bytes bytesOf(const std::string &path)
{
    const std::string content = testfiles::readFile(path);
    return Bytes(content.begin(), content.end());
}

bool writeBytes(const std::string &path, const Bytes &bytes)
{
    return testfiles::writeFile(path, std::string(bytes.begin(), bytes.end()));
}

std::uint32_t word(const Bytes &bytes, std::size_t at)
{
    // A byte is promoted to int, so a top byte of 0x80 or more shifted by 24 would not fit; the
    // cast keeps that shift unsigned.
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16
           | std::uint32_t(bytes[at + 3]) << 24;
}

void putWord(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// An answer of the reader is either "none" or a whole record that starts with the signature.
bool isSoundAnswer(const Bytes &bytes, long long record)
{
    // The order of the tests matters: a negative offset is refused before the cast makes it a huge
    // size, and the length is checked before word() reads four bytes.
    return record == -1
           || (record >= 0 && std::size_t(record) + recordSize <= bytes.size()
               && word(bytes, std::size_t(record)) == 0xFEEF04BD);
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (unsigned char &byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

Bytes standaloneRecord(std::size_t at, std::size_t size)
{
    Bytes bytes(size, 0x90);
    putWord(bytes, at, 0xFEEF04BD);
    putWord(bytes, at + 4, 0x00010000);
    putWord(bytes, at + 8, 0x0002'0015);
    putWord(bytes, at + 12, 0x0026'0000);
    return bytes;
}

#if TOVA_PE_FIXTURES
#define REQUIRE_FIXTURES()
#else
#define REQUIRE_FIXTURES() SKIP("the MinGW-w64 tools that build the PE fixtures were not found")
#endif

} // namespace

TEST_CASE(readsTheFileVersionOfPeFiles)
{
    REQUIRE_FIXTURES();
    CHECK_EQUAL(fileVersion(fixture("versioned.exe")), fixtureVersion);
    CHECK_EQUAL(fileVersion(fixture("unversioned.exe")), std::uint64_t(0));
    CHECK_EQUAL(fileVersion(fixture("missing.exe")), std::uint64_t(0));
    // An installation folder whose name the ANSI code page cannot hold.
    const testfiles::TempFolder root;
    const std::string folder = root / testfiles::cyrillicName;
    const std::string copy = testfiles::join(folder, testfiles::chineseName);
    CHECK(testfiles::makeFolders(folder));
    CHECK(testfiles::copyFile(fixture("versioned.exe"), copy));
    CHECK_EQUAL(fileVersion(copy), fixtureVersion);
}

// An installation folder nested deeper than the old limit of 260 characters on Windows.
TEST_CASE(readsTheFileVersionPastTheOldPathLimit)
{
    REQUIRE_FIXTURES();
    const testfiles::TempFolder root;
    const std::string folder = testfiles::longFolder(root.path());
    const std::string copy = testfiles::join(folder, "versioned.exe");
    CHECK(testfiles::makeFolders(folder));
    CHECK(testfiles::copyFile(fixture("versioned.exe"), copy));
    CHECK(copy.size() > 300);
    CHECK_EQUAL(fileVersion(copy), fixtureVersion);
}

TEST_CASE(damagedFilesHaveNoVersion)
{
    REQUIRE_FIXTURES();
    const Bytes original = bytesOf(fixture("versioned.exe"));
    const long long record = findVersionRecord(original);
    CHECK(record > 0);
    // The offset is used below to cut and patch the file, so the rows cannot be built without it.
    if (record <= 0)
        return;
    Bytes badPeOffset = original;
    // The word at 0x3C gives the place of the PE header. This value is 256 below 2^32, so adding
    // 256 or more to it in 32 bits would wrap to a small offset.
    putWord(badPeOffset, 0x3C, 0xFFFFFF00);
    Bytes badSignature = original;
    badSignature[word(original, 0x3C)] = 'X';
    Bytes badRecord = original;
    putWord(badRecord, std::size_t(record), 0xFEEF04BC);
    const Bytes random = randomBytes(64 * 1024, 7);
    Bytes randomAfterMz = random;
    randomAfterMz[0] = 'M';
    randomAfterMz[1] = 'Z';
    // The cut 20 bytes into the record leaves its signature and both version words in place, so a
    // reader that checks no length could still find a version there.
    const struct
    {
        const char *name;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"cut inside the record", Bytes(original.begin(), original.begin() + record + 20)},
        {"cut in half", Bytes(original.begin(), original.begin() + original.size() / 2)},
        {"header offset past the end", badPeOffset},
        {"PE signature broken", badSignature},
        {"record signature broken", badRecord},
        {"random bytes", random},
        {"random bytes after MZ", randomAfterMz},
    };
    const testfiles::TempFolder folder;
    for (const auto &row : rows) {
        const check::Row name(row.name);
        const std::string path = folder / "damaged.exe";
        CHECK(writeBytes(path, row.bytes));
        CHECK_EQUAL(fileVersion(path), std::uint64_t(0));
        CHECK_EQUAL(findVersionRecord(row.bytes), -1LL);
    }
}

// Every byte of the headers and of the way to the record, set to each of a few values, must
// leave the reader with a sound answer: no record, or a whole one.
TEST_CASE(readerSurvivesEveryDamagedByte)
{
    REQUIRE_FIXTURES();
    const Bytes original = bytesOf(fixture("versioned.exe"));
    const long long record = findVersionRecord(original);
    CHECK(record > 0);
    if (record <= 0)
        return;
    std::vector<std::size_t> positions;
    for (std::size_t at = 0; at < 0x400; ++at)
        positions.push_back(at);
    // Starts 512 bytes before the record, or at 0 where the subtraction would wrap below zero.
    // Bytes covered by both loops are simply tried twice.
    for (std::size_t at = std::size_t(record) > 0x200 ? std::size_t(record) - 0x200 : 0;
         at < std::size_t(record) + recordSize; ++at)
        positions.push_back(at);
    int unsound = 0;
    for (const std::size_t at : positions) {
        // The least and the greatest byte, and the two on either side of the sign bit. With the
        // two position loops that makes 4 x (1024 + 564) = 6352 copies when the record lies at
        // 0x200 or later.
        for (const unsigned char value : {0x00, 0x7F, 0x80, 0xFF}) {
            Bytes damaged = original;
            damaged[at] = value;
            if (!isSoundAnswer(damaged, findVersionRecord(damaged)))
                ++unsound;
        }
    }
    CHECK_EQUAL(unsound, 0);
}

// Outside a PE file the record counts only where a compiler places the structure.
TEST_CASE(findsAStandaloneRecordBySignature)
{
    // Places count in steps of four: 400 and 972 are multiples of four and 401 is not. The last
    // record starts at 976, also a multiple, but would need 1028 bytes where the file has 1024.
    const struct
    {
        const char *name;
        Bytes bytes;
        long long record;
    } rows[] = {
        {"aligned record", standaloneRecord(400, 1024), 400},
        {"record at the very end", standaloneRecord(1024 - recordSize, 1024), 1024 - recordSize},
        {"unaligned signature", standaloneRecord(401, 1024), -1},
        {"record cut by the end of the file", standaloneRecord(1024 - 48, 1024), -1},
    };
    for (const auto &row : rows) {
        const check::Row name(row.name);
        CHECK_EQUAL(findVersionRecord(row.bytes), row.record);
    }
    Bytes wrongStructureVersion = standaloneRecord(400, 1024);
    putWord(wrongStructureVersion, 404, 0x00020000);
    CHECK_EQUAL(findVersionRecord(wrongStructureVersion), -1LL);
}

// Only the POSIX reader takes a record from a file that is not PE; Windows reads resources alone.
// The record is found wherever it lies in the file, and a folder of the program's name has none.
TEST_CASE(versionOfAFileThatIsNotPe)
{
    const testfiles::TempFolder folder;
    // The second record ends on the last byte of 3 MiB, so a reader that looks at the first part
    // alone would miss it.
    const std::size_t large = 3 * 1024 * 1024;
    const struct
    {
        const char *name;
        Bytes bytes;
    } rows[] = {
        {"record near the start", standaloneRecord(400, 1024)},
        {"record at the end of megabytes", standaloneRecord(large - recordSize, large)},
    };
    for (const auto &row : rows) {
        const check::Row name(row.name);
        const std::string path = folder / "Tova.exe";
        CHECK(writeBytes(path, row.bytes));
#ifdef _WIN32
        CHECK_EQUAL(fileVersion(path), std::uint64_t(0));
#else
        CHECK_EQUAL(fileVersion(path), std::uint64_t(0x0002'0015'0026'0000));
#endif
    }
    const std::string programFolder = folder / "TovaLogin.exe";
    CHECK(testfiles::makeFolders(programFolder));
    CHECK_EQUAL(fileVersion(programFolder), std::uint64_t(0));
}

#ifndef _WIN32
// The native stand-in client carries the version its build was configured with, and tells the
// version the reader finds in its own file.
TEST_CASE(readsTheStandInClientsRecord)
{
    const char *client = std::getenv("TOVA_STANDIN_CLIENT");
    const char *configured = std::getenv("TOVA_STANDIN_VERSION");
    if (!client || !*client || !configured)
        SKIP("TOVA_STANDIN_CLIENT is not set (the stand-in client is not part of this build)");
    unsigned fields[4] = {};
    CHECK_EQUAL(std::sscanf(configured, "%u.%u.%u.%u", &fields[0], &fields[1], &fields[2],
                            &fields[3]), 4);
    const std::uint64_t expected = std::uint64_t(fields[0]) << 48
                                   | std::uint64_t(fields[1]) << 32 | fields[2] << 16 | fields[3];
    CHECK_EQUAL(fileVersion(client), expected);

    std::FILE *output = ::popen(("'" + std::string(client) + "' --version").c_str(), "r");
    CHECK(output != nullptr);
    if (!output)
        return;
    char printed[64] = {};
    CHECK(std::fgets(printed, sizeof printed, output) != nullptr);
    // pclose() gives the client's exit status, so a client that prints the right line but then
    // fails is still caught.
    CHECK_EQUAL(::pclose(output), 0);
    CHECK_EQUAL(std::string(printed), std::string(configured) + "\n");
}
#endif
