#pragma once

// Files, folders and programs for the tests of the operating-system layer, written so that the
// same test source runs natively and under Wine. Paths are UTF-8, as the layer takes them; on
// Windows the standard library would read a narrow path in the ANSI code page.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testfiles {

#ifdef _WIN32
constexpr char separator = '\\';
constexpr const char *programSuffix = ".exe";
#else
constexpr char separator = '/';
constexpr const char *programSuffix = "";
#endif

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempFolder final
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const;

private:
    std::string m_path;
};

// Folder names that the system's ANSI code page cannot hold, with blanks.
extern const char *const cyrillicName;
extern const char *const chineseName;

std::filesystem::path fsPath(const std::string &path);
std::string text(const std::filesystem::path &path);
std::string currentFolder();

std::string join(const std::string &folder, const std::string &name);
bool writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
std::vector<std::string> readLines(const std::string &path);
bool exists(const std::string &path);
bool makeFolders(const std::string &path);
bool sameFile(const std::string &first, const std::string &second);
bool copyFile(const std::string &from, const std::string &to);
// The read-only attribute on Windows, the write permissions elsewhere.
bool setReadOnly(const std::string &path, bool readOnly);
bool isReadOnly(const std::string &path);
std::vector<std::string> folderNames(const std::string &folder);
// A folder below root whose path is longer than the 260 characters of the old limit on Windows.
std::string longFolder(const std::string &root);

// Waits until another process has created path, for at most seconds; the program that writes
// it renames the file into place, so a file that exists is complete.
bool waitForFile(const std::string &path, int seconds = 60);

// Runs work on a thread of its own (the MinGW runtime of the cross build has no std::thread);
// join() or the destructor waits for it to end.
class Background final
{
public:
    explicit Background(std::function<void()> work);
    ~Background();
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;
    void join();

private:
    struct Thread;
    std::function<void()> m_work;
    std::unique_ptr<Thread> m_thread;
};

// Sleeps for about milliseconds.
void pause(int milliseconds);

// The test programs, the helper program and the PE fixtures are built into one folder.
std::string buildFolder();
std::string helperProgram();

} // namespace testfiles
