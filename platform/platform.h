#pragma once

// The one door to the operating system. Plain C++17 and no Qt, so that the Win32 side builds
// with a MinGW cross compiler and is tested under Wine. Texts are UTF-8, whatever the system's
// code page, so that any folder name works; Qt callers convert with toUtf8(). On Windows paths
// may use either separator, and the file functions take paths longer than the old limit of 260
// characters (the shell's starts and the current folder do not).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tova::platform {

// Full path of the running executable; empty when the system cannot tell.
std::string programPath();

// The program's arguments after its name, as UTF-8. Windows reads them from the wide command
// line (split by CommandLineToArgvW), since argv there holds them in the ANSI code page, which
// loses every character outside it; elsewhere they are argv as given, in the locale's encoding,
// which is UTF-8 on today's systems.
std::vector<std::string> programArguments(int argc, const char *const argv[]);

// The user's folder for data that stays on this computer: on Windows the known folder
// LocalAppData, which a roaming profile does not copy to the file server. Empty elsewhere, and
// when Windows cannot name it.
std::string localDataFolder();

// Makes path the process's current folder.
bool setCurrentFolder(const std::string &path);

// The system's ANSI code page (936 simplified Chinese, 950 traditional Chinese, 1252 otherwise;
// 65001 where Windows is set to use UTF-8 for it).
unsigned ansiCodePage();

// The user's interface language as a Windows language id (0x0804 Chinese of China, 0x0404
// Chinese of Taiwan, ...). Elsewhere from the locale (LC_ALL, else LC_MESSAGES, else LANG) for
// the Chinese regions, and 0 (no language) for any other locale.
std::uint16_t userInterfaceLanguage();

// Text in a Windows code page (936 simplified Chinese, 54936 GB18030, 950 traditional Chinese,
// 1252 Western, ...) as UTF-8. Nothing when the system knows no such code page or the bytes are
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

// How long a rename waits for a file that another program (a virus scanner, an indexer)
// holds open for a moment.
constexpr std::chrono::milliseconds busyFilePatience{2000};

// Renames a file or folder to the free name to, in the same file system; fails when to exists.
// A rename that fails on a busy or locked file is tried again for patience.
bool renameItem(const std::string &from, const std::string &to,
                std::chrono::milliseconds patience = busyFilePatience);

// Holds the lock of an installation folder for as long as the object lives: one installer per
// folder. It is tied to the folder itself, whatever path names it (a link, another drive letter,
// Wine's "Z:" form). POSIX locks the folder (an exclusive flock on it, opened for reading, which
// needs no write access). Windows locks no folder: it locks the file ".tovalogin.lock" inside
// it (LockFileEx, through a handle that lets no one delete the file), which only users who may
// write the folder can open, and which a file server holds for every machine that asks. The
// system drops the lock when the process dies, programs the holder starts do not inherit it, and
// a second FolderLock on the same folder is not held, in another process or in this one.
class FolderLock final
{
public:
    explicit FolderLock(const std::string &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool isHeld() const { return m_held; }
    // Another holder has it. Not when it could not be asked for at all: a missing folder, or on
    // Windows a user who may not write the folder (and so installs nothing there either).
    bool isTaken() const { return m_taken; }

private:
    bool m_held = false;
    bool m_taken = false;
    std::intptr_t m_handle = 0;
};

// A readers-writer lock of two named semaphores, the way another program may guard a file it
// shares: the writers' semaphore has one count, the readers' semaphore readerCount. A reader
// takes one count of the readers'; a writer takes the writers' count and then every count of
// the readers', so that no reader and no other writer is inside. Each count is waited for until
// patience has passed in all; what was taken is given back on failure and when the object
// ends. The semaphores are made when missing, with the counts free. Semaphores are not given
// back when a process dies, so a holder must not stay long.
//   Windows: the semaphores are the system's named semaphores of those names, in the session's
// namespace; a name holds no backslash. Elsewhere no program on the desk takes such a lock:
// isHeld is true at once and nothing is made.
class NamedReadWriteLock final
{
public:
    enum class Access { Read, Write };
    NamedReadWriteLock(const std::string &writersName, const std::string &readersName,
                       int readerCount, Access access, std::chrono::milliseconds patience);
    ~NamedReadWriteLock();
    NamedReadWriteLock(const NamedReadWriteLock &) = delete;
    NamedReadWriteLock &operator=(const NamedReadWriteLock &) = delete;
    // False when patience ran out or a semaphore could not be made or opened.
    bool isHeld() const { return m_held; }

private:
    void release();

    bool m_held = false;
    std::intptr_t m_writers = 0;
    std::intptr_t m_readers = 0;
    bool m_writerTaken = false;
    int m_readCountsTaken = 0;
};

// Whether some process, of any user or session, runs the program file at path: the system then
// refuses to open it for writing (ETXTBSY; on Windows a sharing violation, as the loaded image
// holds it). False when the file is missing or may not be written anyway.
bool isProgramRunning(const std::string &path);

// Writes what the system still buffers of the file at path to the disk (fsync,
// FlushFileBuffers). False when it could not be opened or flushed, or is no regular file. Windows
// opens it for writing, which a read-only file refuses: makeWritable first.
bool flushFile(const std::string &path);

// flushFile for many files at once, far cheaper on POSIX: there it syncs their file system once
// (syncfs, which writes whatever else it holds unwritten too); Windows flushes one file after the
// other. Calls flushed once for every file that reached the disk and returns the paths of those
// that did not, for flushFile to take one by one.
std::vector<std::string> flushFiles(const std::vector<std::string> &paths,
                                    const std::function<void()> &flushed = {});

// Writes a folder's entries (files created, renamed or removed in it) to the disk. POSIX needs
// the folder itself synced; Windows' file systems journal their entries, so there it only checks
// that the folder exists.
bool flushFolder(const std::string &path);

// How a start with the administrator's rights ended.
enum class ElevatedStart {
    Started,
    Declined, // the user answered no, or a policy answered it for them
    Failed,   // nothing could be started: a missing file, no shell
};

// The shell's "open" with the administrator's rights, shown, in the caller's current folder:
// Windows asks the user for them (the "runas" verb), its prompt owned by ownerWindow (an HWND;
// 0 for none), so that it comes up in front of that window rather than as a flashing taskbar
// button. It returns once the prompt is answered: call it off the GUI thread, which must stay
// free meanwhile. Elsewhere the same start as shellOpen; no one is asked.
ElevatedStart shellOpenElevated(const std::string &file, const std::string &parameters,
                                std::uintptr_t ownerWindow = 0);

// What the system's own check of a program file's code signature found. Windows asks
// WinVerifyTrust (Authenticode, chained to a root the machine trusts); other systems have no
// such check.
struct CodeSignature
{
    enum class State {
        Verified,    // a valid signature from a trusted publisher
        Unsigned,    // no signature, or no form that can carry one
        Rejected,    // a signature that does not verify, or a file that could not be read
        Unavailable, // this system has no code signatures to check
    };
    State state = State::Unavailable;
    // The signing certificate's subject as a distinguished name ("CN=..., O=..., C=..."), when
    // Verified: what stays the same when the publisher's certificate is renewed.
    std::string signer;
    // The system's own result (an HRESULT on Windows), for the log.
    std::uint32_t status = 0;
};
CodeSignature codeSignature(const std::string &path);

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
