#include "platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>

namespace tova::platform {

namespace {

// Silent, no confirmation, no error interface, no confirmation for creating folders.
constexpr FILEOP_FLAGS moveFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI
                                   | FOF_NOCONFIRMMKDIR;
static_assert(moveFlags == 0x0614, "the shell move runs without any user interface");

// The shell's file operation reports some failures with codes of its own instead of system
// error codes; this one is "access denied at the source".
constexpr int shellAccessDeniedAtSource = 0x78;

// The longest path the wide functions take.
constexpr std::size_t longestPath = 32767;

constexpr std::chrono::milliseconds busyPause{50};
// A program that was told to end is gone long before this; it only bounds a hung system call.
constexpr DWORD terminationWait = 10000;

std::wstring wide(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), length);
    return result;
}

std::string utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, result.data(), length, nullptr,
                          nullptr);
    return result;
}

// Some shell functions take only backslashes.
std::wstring nativePath(const std::string &path)
{
    std::wstring result = wide(path);
    std::replace(result.begin(), result.end(), L'/', L'\\');
    return result;
}

std::wstring nativeTarget(const std::string &file)
{
    return isAddress(file) ? wide(file) : nativePath(file);
}

const wchar_t *orNull(const std::wstring &text)
{
    return text.empty() ? nullptr : text.c_str();
}

int showCommand(WindowMode mode)
{
    return mode == WindowMode::Shown ? SW_SHOWNORMAL : SW_HIDE;
}

// The shell may use COM objects (to open a document or an address). Every thread that calls it
// initialises COM once, in the single-threaded form the shell wants, and keeps it; a thread that
// the framework initialised already keeps what it has.
void initialiseCom()
{
    thread_local const HRESULT result =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    (void)result;
}

bool isBusy(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED
           || error == ERROR_LOCK_VIOLATION || error == DWORD(shellAccessDeniedAtSource);
}

// A scanner or indexer that opened a file just written holds it for a moment; attempt returns 0
// on success or the error code, and is tried again while that says the file is busy.
template<typename Attempt>
bool retryWhileBusy(Attempt attempt, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const DWORD error = attempt();
        if (error == 0)
            return true;
        if (!isBusy(error) || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(busyPause);
    }
}

// The shell's file operations take lists of paths, each ended by a zero and the whole list by
// a second one.
std::wstring singleItemList(const std::string &path)
{
    std::wstring list = nativePath(path);
    list.push_back(L'\0');
    return list; // c_str() adds the second zero
}

// Starts file and hands back its process when asked to and when the start made one. Without
// SEE_MASK_NOASYNC the shell may finish the start on another thread after returning, which is
// lost when the caller ends right away; without SEE_MASK_FLAG_NO_UI it shows its own error box.
bool shellExecute(const std::string &file, const std::string &parameters,
                  const std::string &folder, WindowMode mode, HANDLE *process)
{
    initialiseCom();
    const std::wstring wideFile = nativeTarget(file);
    const std::wstring wideParameters = wide(parameters);
    const std::wstring wideFolder = nativePath(folder);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.lpVerb = L"open";
    info.lpFile = wideFile.c_str();
    info.lpParameters = orNull(wideParameters);
    info.lpDirectory = orNull(wideFolder);
    info.nShow = showCommand(mode);
    if (!::ShellExecuteExW(&info))
        return false;
    if (process)
        *process = info.hProcess;
    return true;
}

DWORD waitLimit(std::chrono::milliseconds limit)
{
    const auto longest = std::chrono::milliseconds(INFINITE - 1);
    return static_cast<DWORD>(std::clamp(limit, std::chrono::milliseconds(0), longest).count());
}

} // namespace

std::string programPath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::string();
        // A path that fills the whole buffer may have been cut short.
        if (length < buffer.size()) {
            buffer.resize(length);
            return utf8(buffer);
        }
        if (buffer.size() > longestPath)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool setCurrentFolder(const std::string &path)
{
    return ::SetCurrentDirectoryW(nativePath(path).c_str()) != 0;
}

unsigned ansiCodePage()
{
    return ::GetACP();
}

std::optional<std::string> codePageToUtf8(const std::string &bytes, unsigned codePage)
{
    if (!::IsValidCodePage(codePage))
        return std::nullopt;
    if (bytes.empty())
        return std::string();
    const int size = static_cast<int>(bytes.size());
    const int length = ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                                             nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(),
                          length);
    return utf8(text);
}

std::uint64_t fileVersion(const std::string &path)
{
    const std::wstring file = nativePath(path);
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &unused);
    if (size == 0)
        return 0;
    std::vector<char> resource(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, resource.data()))
        return 0;
    void *value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(resource.data(), L"\\", &value, &length) || !value
        || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    // As in the portable reader: without its signature the record is no version.
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
    if (info->dwSignature != VS_FFI_SIGNATURE)
        return 0;
    return std::uint64_t(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
}

// Opening asks without creating, so a client starting at this moment still gets its own
// marker. A client running with higher rights denies the open: it runs all the same.
bool isMarkerHeld(const std::string &name)
{
    const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    if (mutex) {
        ::CloseHandle(mutex);
        return true;
    }
    return ::GetLastError() == ERROR_ACCESS_DENIED;
}

// A marker that another holder already has is not taken, so that isHeld() means the same as
// with the lock file of the POSIX side.
RunningMarker::RunningMarker(const std::string &name)
{
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, wide(name).c_str());
    if (mutex && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return;
    }
    m_handle = mutex;
}

RunningMarker::~RunningMarker()
{
    if (m_handle)
        ::CloseHandle(static_cast<HANDLE>(m_handle));
}

bool shellOpen(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode mode)
{
    return shellExecute(file, parameters, folder, mode, nullptr);
}

// A document handed to a program that was already running leaves no process to wait for; that
// counts as a start that ended well.
int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, std::chrono::milliseconds limit, WindowMode mode)
{
    HANDLE process = nullptr;
    if (!shellExecute(file, parameters, folder, mode, &process))
        return notStarted;
    if (!process)
        return 0;
    int result = notStarted;
    if (::WaitForSingleObject(process, waitLimit(limit)) == WAIT_TIMEOUT) {
        // Its files are released only once it has really gone.
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, terminationWait);
        result = timedOut;
    } else {
        DWORD status = 0;
        if (::GetExitCodeProcess(process, &status))
            result = static_cast<int>(status);
    }
    ::CloseHandle(process);
    return result;
}

bool moveFiles(const std::string &from, const std::string &to,
               std::chrono::milliseconds patience)
{
    const std::wstring fromList = singleItemList(from);
    const std::wstring toList = singleItemList(to);
    return retryWhileBusy(
        [&] {
            SHFILEOPSTRUCTW operation = {};
            operation.hwnd = nullptr;
            operation.wFunc = FO_MOVE;
            operation.pFrom = fromList.c_str();
            operation.pTo = toList.c_str();
            operation.fFlags = moveFlags;
            return static_cast<DWORD>(::SHFileOperationW(&operation));
        },
        patience);
}

bool renameItem(const std::string &from, const std::string &to,
                std::chrono::milliseconds patience)
{
    const std::wstring source = nativePath(from);
    const std::wstring target = nativePath(to);
    return retryWhileBusy(
        [&] {
            return ::MoveFileExW(source.c_str(), target.c_str(), 0) ? DWORD(0)
                                                                    : ::GetLastError();
        },
        patience);
}

bool makeWritable(const std::string &path)
{
    const std::wstring file = nativePath(path);
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    return ::SetFileAttributesW(file.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

} // namespace tova::platform
