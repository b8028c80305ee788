#pragma once

// The one door to the operating system. Plain C++17 and no Qt, so that the Win32 side builds
// with a MinGW cross compiler and is tested under Wine. Texts are 8-bit strings in the system's
// code page, as the Win32 "A" functions take them; Qt callers convert with toLocal8Bit().

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tova::platform {

// Full path of the running executable; empty when the system cannot tell.
std::string programPath();

// Makes path the process's current folder.
bool setCurrentFolder(const std::string &path);

// The system's ANSI code page (936 simplified Chinese, 950 traditional Chinese, 1252 otherwise).
unsigned ansiCodePage();

// The fixed file version of a program file: (most significant word << 32) | least significant
// word of its version resource; 0 when the file is missing or carries no version.
std::uint64_t fileVersion(const std::string &path);

// Whether a process holds the named running marker (the messaging client holds "Tova.exe").
bool isMarkerHeld(const std::string &name);

// Holds the named running marker for as long as the object lives (used by the stand-in client).
class RunningMarker final
{
public:
    explicit RunningMarker(const std::string &name);
    ~RunningMarker();
    RunningMarker(const RunningMarker &) = delete;
    RunningMarker &operator=(const RunningMarker &) = delete;
    bool isHeld() const { return m_handle != nullptr; }

private:
    void *m_handle = nullptr;
};

enum class WindowMode { Shown, Hidden };

// The shell's "open": starts a program detached with a parameter string, or hands any other
// file or URL to the desktop's opener. An empty folder keeps the caller's current folder.
// False when nothing was started, as for a missing file.
bool shellOpen(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode mode = WindowMode::Shown);

// Starts a program like shellOpen and waits for it without a time limit. Returns its exit code,
// or -1 when it could not be started.
int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode mode = WindowMode::Hidden);

// The shell's move: from is a file, a folder, or a folder followed by a separator and "*" for
// its contents; to is a folder. Folders merge, files replace. True only when every item moved.
bool moveFiles(const std::string &from, const std::string &to);

// Splits a parameter string into arguments by the Windows command-line rules (blanks separate,
// quotes group, backslashes escape only before a quote).
std::vector<std::string> splitCommandLine(const std::string &parameters);

// Whether the last part of path names a program of the installation: Tova.exe, TovaLogin.exe,
// TovaCrashR.exe or 7z.exe, in that case.
bool isInstallationProgram(const std::string &path);

// Every way the programs end goes through here: ends the process at once with status, after
// flushing the standard streams. A test may install an interceptor; it is then called instead
// and exitProcess returns, so callers return right after calling it.
void exitProcess(int status);
void setExitInterceptor(std::function<void(int)> interceptor);

// Where the record of a file version sits inside a program file, for the reader above and for
// tools that stamp a version into a stand-in program. Searches a PE version resource first;
// a file that is not PE is searched for the record's signature. Returns the offset of the
// 52-byte record, or -1.
long long findVersionRecord(const std::vector<unsigned char> &bytes);

} // namespace tova::platform
