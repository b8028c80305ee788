#pragma once

// The one door to the operating system. Plain C++17 and no Qt, so that the Win32 side builds
// with a MinGW cross compiler and is tested under Wine. Texts are UTF-8, whatever the system's
// code page, so that any folder name works; Qt callers convert with toUtf8(). On Windows paths
// may use either separator.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tova::platform {

// Full path of the running executable; empty when the system cannot tell.
std::string programPath();

// Makes path the process's current folder.
bool setCurrentFolder(const std::string &path);

// The system's ANSI code page (936 simplified Chinese, 950 traditional Chinese, 1252 otherwise).
unsigned ansiCodePage();

// Text in a Windows code page (936 simplified Chinese, 950 traditional Chinese, 1252 Western,
// ...) as UTF-8. Nothing when the system knows no such code page or the bytes are
// not valid in it.
std::optional<std::string> codePageToUtf8(const std::string &bytes, unsigned codePage);

// The fixed file version of a program file: (most significant word << 32) | least significant
// word of its version resource; 0 when the file is missing or carries no version.
std::uint64_t fileVersion(const std::string &path);

// Whether a process holds the named running marker (the messaging client holds "Tova.exe").
// Asking never takes the marker, and a marker that this process may not open counts as held.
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

// Whether file is an address (a scheme of two or more characters, then ":") and not a path;
// "C:" begins a Windows path.
bool isAddress(const std::string &file);

// The shell's "open": starts a program detached with a parameter string, or hands any other
// file or URL to the desktop's opener. An empty folder keeps the caller's current folder.
// The start is complete when this returns, so the caller may end right after it. False when
// nothing was started, as for a missing file; the system shows no error box of its own.
bool shellOpen(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode mode = WindowMode::Shown);

// What runAndWait returns when the program could not be started, or was ended because it ran
// longer than allowed. Exit codes are never negative.
constexpr int notStarted = -1;
constexpr int timedOut = -2;

// Starts a program like shellOpen and waits for it, at most for limit; a program still running
// then is ended and its end awaited. Returns its exit code, notStarted or timedOut.
int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, std::chrono::milliseconds limit,
               WindowMode mode = WindowMode::Hidden);

// How long a rename or move waits for a file that another program (a virus scanner, an indexer)
// holds open for a moment.
constexpr std::chrono::milliseconds busyFilePatience{2000};

// The shell's move: from is a file, a folder, or a folder followed by a separator and "*" for
// its contents; to is a folder. Folders merge, files replace. True only when every item moved.
// A move that fails on a busy or locked file is tried again for patience.
bool moveFiles(const std::string &from, const std::string &to,
               std::chrono::milliseconds patience = busyFilePatience);

// Renames a file or folder to the free name to, in the same file system; fails when to exists.
// A rename that fails on a busy or locked file is tried again for patience.
bool renameItem(const std::string &from, const std::string &to,
                std::chrono::milliseconds patience = busyFilePatience);

// Lets the owner delete or replace path: clears the read-only attribute on Windows (which
// archives restore, and which stops a delete); elsewhere adds the owner's write permission,
// which a folder needs before its entries can be deleted, and leaves links alone. False on
// failure.
bool makeWritable(const std::string &path);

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
// 52-byte record within the size bytes, or -1.
long long findVersionRecord(const unsigned char *bytes, std::size_t size);

} // namespace tova::platform
