#pragma once

// A small assertion harness for the plain C++ tests of the operating-system layer, which also
// run under Wine where no test framework is at hand. Each TEST_CASE is a function; a check that
// fails records its place and the values and the case goes on. The program ends with the line
// "N passed, N failed" and a non-zero status when any case failed.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace check {

using TestFunction = void (*)();

bool add(const char *name, TestFunction function);
void fail(const char *file, int line, const std::string &message);
void skip(const std::string &reason);
int runAll();

// Names the row of a table that the checks inside the scope belong to.
class Row final
{
public:
    explicit Row(std::string name);
    ~Row();
    Row(const Row &) = delete;
    Row &operator=(const Row &) = delete;
};

std::string show(const std::string &value);
std::string show(const char *value);
std::string show(const std::vector<std::string> &values);
std::string show(std::uint64_t value);
template<typename T>
std::string show(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

template<typename Actual, typename Expected>
void compare(const Actual &actual, const Expected &expected, const char *file, int line,
             const char *expression)
{
    if (!(actual == expected))
        fail(file, line, std::string(expression) + " is " + show(actual) + ", expected "
                             + show(expected));
}

} // namespace check

#define TEST_CASE(name) \
    static void name(); \
    static const bool name##Added = check::add(#name, name); \
    static void name()

#define CHECK(condition) \
    ((condition) ? (void)0 : check::fail(__FILE__, __LINE__, "failed: " #condition))

#define CHECK_EQUAL(actual, expected) \
    check::compare((actual), (expected), __FILE__, __LINE__, #actual)

#define SKIP(reason) \
    do { \
        check::skip(reason); \
        return; \
    } while (false)
