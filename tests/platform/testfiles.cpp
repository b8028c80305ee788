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

void pause()
{
#ifdef _WIN32
    ::Sleep(20);
#else
    ::usleep(20 * 1000);
#endif
}

} // namespace

TempFolder::TempFolder()
{
    static int count = 0;
    const fs::path base = fs::temp_directory_path();
    m_path = (base / ("tova-platform-" + std::to_string(processId()) + "-"
                      + std::to_string(++count)))
                 .string();
    fs::remove_all(m_path);
    fs::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::string TempFolder::operator/(const std::string &name) const
{
    return join(m_path, name);
}

std::string join(const std::string &folder, const std::string &name)
{
    return folder + separator + name;
}

bool writeFile(const std::string &path, const std::string &content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    return out.good();
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool exists(const std::string &path)
{
    std::error_code error;
    return fs::exists(path, error);
}

bool makeFolders(const std::string &path)
{
    std::error_code error;
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

bool sameFile(const std::string &first, const std::string &second)
{
    std::error_code error;
    return fs::equivalent(first, second, error);
}

std::vector<std::string> folderNames(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool waitForFile(const std::string &path, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pause();
    }
    return true;
}

std::string buildFolder()
{
    return fs::path(tova::platform::programPath()).parent_path().string();
}

std::string helperProgram()
{
    return join(buildFolder(), std::string("platform_helper") + programSuffix);
}

} // namespace testfiles
