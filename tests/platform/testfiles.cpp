/*
 * Carries out file, folder, sleep and thread operations through std::filesystem and, in places,
 * Win32 or POSIX calls. Paths travel as UTF-8 strings: fsPath makes a native path of one just
 * before it is used, and text turns results back. Failures of the file helpers mostly come back as
 * false or an empty result. TempFolder and Background tie a folder and a thread to a scope, so
 * their destructors do the cleaning up and the waiting.
 */
#include "testfiles.h"

#include "platform.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <thread>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testfiles {

namespace {

int processId()
{
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

} // namespace

void pause(int milliseconds)
{
#ifdef _WIN32
    ::Sleep(static_cast<DWORD>(milliseconds));
#else
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
#endif
}

#ifdef _WIN32
// Defined only here, which keeps the system's headers out of testfiles.h. The destructor of
// Background must stay in this file too, since unique_ptr needs the complete type to delete it.
struct Background::Thread
{
    HANDLE handle = nullptr;
    static DWORD WINAPI run(void *work)
    {
        (*static_cast<std::function<void()> *>(work))();
        return 0;
    }
};

Background::Background(std::function<void()> work)
    : m_work(std::move(work)), m_thread(new Thread)
{
    // The thread gets the address of m_work, not a copy, so the object must stay in place until
    // the thread ends; copying is deleted and the destructor joins first.
    m_thread->handle = ::CreateThread(nullptr, 0, &Thread::run, &m_work, 0, nullptr);
    if (!m_thread->handle)
        m_work(); // no thread to be had: at least the work is done
}

void Background::join()
{
    if (!m_thread->handle)
        return;
    ::WaitForSingleObject(m_thread->handle, INFINITE);
    ::CloseHandle(m_thread->handle);
    // An explicit join() is followed by the destructor's; the null handle makes that second call
    // return at once.
    m_thread->handle = nullptr;
}
#else
struct Background::Thread
{
    std::thread thread;
};

Background::Background(std::function<void()> work)
    : m_work(std::move(work)), m_thread(new Thread)
{
    // std::thread runs its own copy of m_work; what the work captured by reference is still shared
    // with the caller.
    m_thread->thread = std::thread(m_work);
}

void Background::join()
{
    if (m_thread->thread.joinable())
        m_thread->thread.join();
}
#endif

Background::~Background()
{
    join();
}

const char *const cyrillicName = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2"; // Иван Петров
const char *const chineseName = "Tova \xe6\xb5\x8b\xe8\xaf\x95"; // Tova 测试

// Beyond the old limit of 260 characters Windows takes only paths marked as long, also for what
// lies below a shorter folder that is removed whole.
fs::path fsPath(const std::string &path)
{
#ifdef _WIN32
    // The prefix switches off Windows' own path parsing, so slashes would no longer be converted:
    // C:\T\a becomes \\?\C:\T\a, while C:/T/a and relative paths go through as they are.
    if (path.size() > 2 && path[1] == ':' && path.find('/') == std::string::npos)
        return fs::u8path("\\\\?\\" + path);
#endif
    return fs::u8path(path);
}

std::string text(const fs::path &path)
{
    return path.u8string();
}

std::string currentFolder()
{
    return text(fs::current_path());
}

TempFolder::TempFolder()
{
    static int count = 0;
    const fs::path base = fs::temp_directory_path();
    // Wine gives a new process the number of one that has ended, so the clock tells them apart.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The counter separates several folders of one process; the first one ends in "-1".
    m_path = text(base / ("tova-platform-" + std::to_string(processId()) + "-"
                          + std::to_string(now.count() % 1000000007) + "-"
                          + std::to_string(++count)));
    std::error_code ignored;
    fs::remove_all(fsPath(m_path), ignored);
    fs::create_directories(fsPath(m_path), ignored);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(fsPath(m_path), ignored);
}

std::string TempFolder::operator/(const std::string &name) const
{
    return join(m_path, name);
}

std::string join(const std::string &folder, const std::string &name)
{
    // Plain concatenation: a folder that already ends in a separator gets a second one.
    return folder + separator + name;
}

bool writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes the buffer, so a write that fails only then still turns the result false.
    out.close();
    return out.good();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    std::vector<std::string> lines;
    // "a\n\nb\n" gives "a", "" and "b"; the last newline adds no line, and binary mode keeps any
    // '\r'.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool exists(const std::string &path)
{
    std::error_code error;
    return fs::exists(fsPath(path), error);
}

bool makeFolders(const std::string &path)
{
    std::error_code error;
    fs::create_directories(fsPath(path), error);
    // create_directories also returns false for a folder that was already there, so the outcome is
    // checked instead.
    return fs::is_directory(fsPath(path), error);
}

bool sameFile(const std::string &first, const std::string &second)
{
    std::error_code error;
    return fs::equivalent(fsPath(first), fsPath(second), error);
}

bool copyFile(const std::string &from, const std::string &to)
{
    std::error_code error;
    // Without copy options an existing target is an error, not overwritten.
    return fs::copy_file(fsPath(from), fsPath(to), error);
}

bool setReadOnly(const std::string &path, bool readOnly)
{
#ifdef _WIN32
    const std::wstring file = fsPath(path).wstring();
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    const DWORD flag = FILE_ATTRIBUTE_READONLY;
    return attributes != INVALID_FILE_ATTRIBUTES
           && ::SetFileAttributesW(file.c_str(), readOnly ? attributes | flag : attributes & ~flag);
#else
    std::error_code error;
    // Only the three write bits change: 0644 becomes 0444, and adding them again gives 0666.
    fs::permissions(fsPath(path), fs::perms::owner_write | fs::perms::group_write
                                      | fs::perms::others_write,
                    readOnly ? fs::perm_options::remove : fs::perm_options::add, error);
    return !error;
#endif
}

bool isReadOnly(const std::string &path)
{
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesW(fsPath(path).wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
    std::error_code error;
    // A missing file has perms::unknown, in which the write bit is set, so it counts as not
    // read-only.
    return (fs::status(fsPath(path), error).permissions() & fs::perms::owner_write)
           == fs::perms::none;
#endif
}

// The MinGW runtime's folder listing does not reach past the old path limit: the system's own.
std::vector<std::string> folderNames(const std::string &folder)
{
    std::vector<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW entry;
    const std::wstring pattern = fsPath(folder).wstring() + L"\\*";
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            // directory_iterator leaves these two out by itself; skipping them makes both branches
            // agree.
            if (name != L"." && name != L"..")
                names.push_back(text(fs::path(name)));
        } while (::FindNextFileW(search, &entry));
        ::FindClose(search);
    }
#else
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(fsPath(folder), error))
        names.push_back(text(entry.path().filename()));
#endif
    // Neither listing promises an order, and tests need a stable one to compare.
    std::sort(names.begin(), names.end());
    return names;
}

std::string longFolder(const std::string &root)
{
    std::string folder = root;
    // Each turn adds 41 characters: a root of 20 ends at 307 after seven turns. Nothing is created
    // on disk.
    while (folder.size() <= 300)
        folder = join(folder, std::string(40, 'd'));
    return folder;
}

bool waitForFile(const std::string &path, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Looks before checking the clock, so a file already there succeeds even with zero seconds.
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pause(20);
    }
    return true;
}

std::string buildFolder()
{
    return text(fsPath(tova::platform::programPath()).parent_path());
}

std::string helperProgram()
{
    return join(buildFolder(), std::string("platform_helper") + programSuffix);
}

} // namespace testfiles
