#include "check.h"
#include "platform.h"

#include <windows.h>

using tova::platform::NamedReadWriteLock;
using Access = NamedReadWriteLock::Access;

namespace {

constexpr int readerCount = 50;
// Only a wait that is meant to fail runs this long.
constexpr std::chrono::milliseconds brief{20};

// Names of this process alone, spelt like a path with blanks and forward slashes.
struct Names
{
    std::string writers;
    std::string readers;

    explicit Names(const char *test)
    {
        const std::string file = "C:/Users/a b/tova/" + std::string(test)
                                 + std::to_string(::GetCurrentProcessId());
        writers = "Writers " + file;
        readers = "Readers " + file;
    }

    bool take(Access access) const
    {
        return NamedReadWriteLock(writers, readers, readerCount, access, brief).isHeld();
    }
};

std::wstring wide(const std::string &ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

TEST_CASE(aWriterKeepsOutWritersAndReaders)
{
    const Names names("writer");
    {
        const NamedReadWriteLock writer(names.writers, names.readers, readerCount, Access::Write,
                                        brief);
        CHECK(writer.isHeld());
        CHECK(!names.take(Access::Write));
        CHECK(!names.take(Access::Read));
    }
    CHECK(names.take(Access::Read));
    CHECK(names.take(Access::Write));
}

// A writer that gives up while readers are inside hands back what it took: once the readers
// leave, the next writer gets in.
TEST_CASE(readersShareAndHoldOffAWriter)
{
    const Names names("readers");
    {
        const NamedReadWriteLock first(names.writers, names.readers, readerCount, Access::Read,
                                       brief);
        const NamedReadWriteLock second(names.writers, names.readers, readerCount, Access::Read,
                                        brief);
        CHECK(first.isHeld());
        CHECK(second.isHeld());
        CHECK(!names.take(Access::Write));
        CHECK(!names.take(Access::Write));
        CHECK(names.take(Access::Read));
    }
    CHECK(names.take(Access::Write));
}

// Another program that takes the same named semaphores with the system's own calls, as the
// messaging client does around the settings file.
TEST_CASE(meetsAnotherProgramThroughTheSemaphoresNames)
{
    const Names names("other");
    const HANDLE writers = ::CreateSemaphoreW(nullptr, 1, 1, wide(names.writers).c_str());
    const HANDLE readers =
        ::CreateSemaphoreW(nullptr, readerCount, readerCount, wide(names.readers).c_str());
    CHECK(writers != nullptr);
    CHECK(readers != nullptr);

    CHECK_EQUAL(::WaitForSingleObject(writers, 0), WAIT_OBJECT_0);
    CHECK(!names.take(Access::Write));
    CHECK(names.take(Access::Read)); // the other program writes only once it has every count
    CHECK_EQUAL(::WaitForSingleObject(readers, 0), WAIT_OBJECT_0);
    CHECK(!names.take(Access::Write));
    CHECK(::ReleaseSemaphore(readers, 1, nullptr));
    CHECK(::ReleaseSemaphore(writers, 1, nullptr));

    {
        const NamedReadWriteLock writer(names.writers, names.readers, readerCount, Access::Write,
                                        brief);
        CHECK(writer.isHeld());
        CHECK_EQUAL(::WaitForSingleObject(writers, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        CHECK_EQUAL(::WaitForSingleObject(readers, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    CHECK_EQUAL(::WaitForSingleObject(writers, 0), WAIT_OBJECT_0);
    CHECK(::ReleaseSemaphore(writers, 1, nullptr));
    ::CloseHandle(readers);
    ::CloseHandle(writers);
}
