#include "platform.h"

#include <windows.h>
#include <shellapi.h>

namespace tova::platform {

namespace {

// Silent, no confirmation, no error interface, no confirmation for creating folders.
constexpr FILEOP_FLAGS moveFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI
                                   | FOF_NOCONFIRMMKDIR;
static_assert(moveFlags == 0x0614, "the shell move runs without any user interface");

int showCommand(WindowMode mode)
{
    return mode == WindowMode::Shown ? SW_SHOWNORMAL : SW_HIDE;
}

const char *orNull(const std::string &text)
{
    return text.empty() ? nullptr : text.c_str();
}

// The shell's file operations take lists of paths, each ended by a zero and the whole list by
// a second one; a std::string already carries the last zero after its data.
std::string singleItemList(const std::string &path)
{
    return path + '\0';
}

} // namespace

std::string programPath()
{
    char buffer[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    // A path that fills the whole buffer has been cut short.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(buffer, length);
}

bool setCurrentFolder(const std::string &path)
{
    return ::SetCurrentDirectoryA(path.c_str()) != 0;
}

unsigned ansiCodePage()
{
    return ::GetACP();
}

std::uint64_t fileVersion(const std::string &path)
{
    DWORD unused = 0;
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &unused);
    if (size == 0)
        return 0;
    std::vector<char> resource(size);
    if (!::GetFileVersionInfoA(path.c_str(), 0, size, resource.data()))
        return 0;
    void *value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueA(resource.data(), "\\", &value, &length) || !value
        || length < sizeof(VS_FIXEDFILEINFO))
        return 0;
    // As in the portable reader: without its signature the record is no version.
    const auto *info = static_cast<const VS_FIXEDFILEINFO *>(value);
    if (info->dwSignature != VS_FFI_SIGNATURE)
        return 0;
    return std::uint64_t(info->dwFileVersionMS) << 32 | info->dwFileVersionLS;
}

// The marker exists while any process keeps a handle to the named mutex; the probe takes no
// ownership, so closing its own handle is all it has to undo.
bool isMarkerHeld(const std::string &name)
{
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    const DWORD error = ::GetLastError();
    if (mutex)
        ::CloseHandle(mutex);
    return error == ERROR_ALREADY_EXISTS;
}

// A marker that another holder already has is not taken, so that isHeld() means the same as
// with the lock file of the POSIX side.
RunningMarker::RunningMarker(const std::string &name)
{
    const HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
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
    const HINSTANCE result = ::ShellExecuteA(nullptr, "open", file.c_str(), orNull(parameters),
                                             orNull(folder), showCommand(mode));
    // Values up to 32 are error codes.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// A document handed to a program that was already running leaves no process to wait for; that
// counts as a start that ended well.
int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode mode)
{
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = "open";
    info.lpFile = file.c_str();
    info.lpParameters = orNull(parameters);
    info.lpDirectory = orNull(folder);
    info.nShow = showCommand(mode);
    if (!::ShellExecuteExA(&info))
        return -1;
    if (!info.hProcess)
        return 0;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD status = 0;
    const bool known = ::GetExitCodeProcess(info.hProcess, &status) != 0;
    ::CloseHandle(info.hProcess);
    return known ? static_cast<int>(status) : -1;
}

bool moveFiles(const std::string &from, const std::string &to)
{
    const std::string fromList = singleItemList(from);
    const std::string toList = singleItemList(to);
    SHFILEOPSTRUCTA operation = {};
    operation.hwnd = nullptr;
    operation.wFunc = FO_MOVE;
    operation.pFrom = fromList.c_str();
    operation.pTo = toList.c_str();
    operation.fFlags = moveFlags;
    return ::SHFileOperationA(&operation) == 0;
}

} // namespace tova::platform
