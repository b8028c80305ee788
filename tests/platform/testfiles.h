#pragma once

// Files, folders and programs for the tests of the operating-system layer, written so that the
// same test source runs natively and under Wine.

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

std::string join(const std::string &folder, const std::string &name);
bool writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);
std::vector<std::string> readLines(const std::string &path);
bool exists(const std::string &path);
bool makeFolders(const std::string &path);
bool sameFile(const std::string &first, const std::string &second);
std::vector<std::string> folderNames(const std::string &folder);

// Waits until another process has created path, for at most seconds; the program that writes
// it renames the file into place, so a file that exists is complete.
bool waitForFile(const std::string &path, int seconds = 60);

// The test programs, the helper program and the PE fixtures are built into one folder.
std::string buildFolder();
std::string helperProgram();

} // namespace testfiles
