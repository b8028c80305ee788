#include "check.h"
#include "platform.h"
#include "testfiles.h"

using tova::platform::splitCommandLine;

namespace {

struct SplitRow
{
    const char *name;
    std::string parameters;
    std::vector<std::string> arguments;
};

const std::vector<SplitRow> &splitTable()
{
    static const std::vector<SplitRow> rows = {
        {"empty", "", {}},
        {"blanks only", " \t ", {}},
        {"single blanks", "a b c", {"a", "b", "c"}},
        {"runs of blanks and tabs", "  a \t\t b  ", {"a", "b"}},
        {"empty field of the client line", "user  T F", {"user", "T", "F"}},
        {"quotes group blanks", "\"a b\" c", {"a b", "c"}},
        {"quote inside a word", "x\"y z\"w", {"xy zw"}},
        {"empty quoted argument", "a \"\" b", {"a", "", "b"}},
        {"unterminated quote runs to the end", "\"a b", {"a b"}},
        {"backslashes before a letter stay", "a\\\\b\\c", {"a\\\\b\\c"}},
        {"trailing backslash", "C:\\dir\\", {"C:\\dir\\"}},
        {"escaped quote", "a\\\"b", {"a\"b"}},
        {"even backslashes then quote", "\"a\\\\\" b", {"a\\", "b"}},
        {"odd backslashes then quote", "\"a\\\\\\\" b\"", {"a\\\" b"}},
        {"doubled quote inside quotes", "\"a\"\"b\"", {"a\"b"}},
        {"doubled quote outside quotes", "a\"\"b", {"ab"}},
        {"7-Zip extraction line", "x C:\\Temp\\p.7z -out", {"x", "C:\\Temp\\p.7z", "-out"}},
        // Outside any ANSI code page together: Chinese characters and an accented letter.
        {"beyond the code page", "\xe6\x9d\x8e\xe6\x98\x8e@tova.example caf\xc3\xa9",
         {"\xe6\x9d\x8e\xe6\x98\x8e@tova.example", "caf\xc3\xa9"}}, // 李明, café
        {"beyond the code page, quoted", "\"\xe7\x94\xa8 \xc3\x91\"",
         {"\xe7\x94\xa8 \xc3\x91"}}, // "用 Ñ"
    };
    return rows;
}

} // namespace

TEST_CASE(splitsByTheWindowsRules)
{
    for (const SplitRow &row : splitTable()) {
        const check::Row name(row.name);
        CHECK_EQUAL(splitCommandLine(row.parameters), row.arguments);
    }
}

// The same table from the receiving side: a started program gets exactly these arguments, split
// here by the layer's start on POSIX and by the system on Windows, and read by the layer's
// programArguments (there from the wide command line, so every character comes through).
TEST_CASE(startedProgramReceivesTheSplitArguments)
{
    const testfiles::TempFolder folder;
    for (const SplitRow &row : splitTable()) {
        const check::Row name(row.name);
        const int status = tova::platform::runAndWait(testfiles::helperProgram(),
                                                      "record 0 " + row.parameters,
                                                      folder.path(), std::chrono::minutes(2));
        CHECK_EQUAL(status, 0);
        std::vector<std::string> lines = testfiles::readLines(folder / "record.txt");
        CHECK(!lines.empty());
        if (!lines.empty())
            lines.erase(lines.begin());
        CHECK_EQUAL(lines, row.arguments);
    }
}
