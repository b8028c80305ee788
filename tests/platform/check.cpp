/*
 * Keeps a list of test functions, filled while static objects are initialised, and runs them one
 * by one. Checks, skips and table rows reach the runner only through one shared state with no
 * locking. A failure or skip merely leaves a mark there, which runAll clears before each case and
 * reads once the function returns.
 */
#include "check.h"

#include <cstdio>
#include <iomanip>

namespace check {

namespace {

struct TestCase
{
    const char *name;
    TestFunction function;
};

struct RunState
{
    std::vector<TestCase> cases;
    std::vector<std::string> rows;
    bool failed = false;
    std::string skipReason;
};

RunState &state()
{
    // Built on first use, so that TEST_CASE initialisers in other source files can add cases
    // whatever order they run in.
    static RunState runState;
    return runState;
}

} // namespace

bool add(const char *name, TestFunction function)
{
    state().cases.push_back({name, function});
    return true;
}

void fail(const char *file, int line, const std::string &message)
{
    std::string where;
    for (const std::string &row : state().rows)
        where += " [" + row + "]";
    std::printf("  %s:%d:%s %s\n", file, line, where.c_str(), message.c_str());
    state().failed = true;
}

void skip(const std::string &reason)
{
    state().skipReason = reason;
}

Row::Row(std::string name)
{
    state().rows.push_back(std::move(name));
}

Row::~Row()
{
    // Removes the last row, which is this one only while Row objects are destroyed in reverse
    // order of creation, as nested scopes ensure.
    state().rows.pop_back();
}

std::string show(const std::string &value)
{
    return '"' + value + '"';
}

std::string show(const char *value)
{
    return show(std::string(value));
}

std::string show(const std::vector<std::string> &values)
{
    std::string text = "{";
    // A size above 1 means something follows the brace, so a and b give {"a", "b"}.
    for (const std::string &value : values)
        text += (text.size() > 1 ? ", " : "") + show(value);
    return text + "}";
}

std::string show(std::uint64_t value)
{
    std::ostringstream out;
    // The width covers the digits alone: 255 gives 0x00000000000000ff.
    out << "0x" << std::hex << std::setw(16) << std::setfill('0') << value;
    return out.str();
}

int runAll()
{
    int passed = 0;
    int failed = 0;
    for (const TestCase &test : state().cases) {
        state().failed = false;
        state().skipReason.clear();
        std::printf("RUN  %s\n", test.name);
        std::fflush(stdout);
        test.function();
        if (state().failed)
            ++failed;
        else if (state().skipReason.empty())
            ++passed;
        // Failure outranks a skip, though the reason is still printed; a skipped case enters
        // neither total.
        const char *verdict = state().failed ? "FAIL" : state().skipReason.empty() ? "PASS"
                                                                                    : "SKIP";
        std::printf("%s %s%s%s\n", verdict, test.name, state().skipReason.empty() ? "" : ": ",
                    state().skipReason.c_str());
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace check
