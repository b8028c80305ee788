#include "platform.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <cwchar>
#include <thread>

namespace tova::platform {

namespace {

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

bool startsWith(const std::wstring &text, const wchar_t *prefix)
{
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The path as the shell and started programs take it: backslashes only, otherwise as given.
// Some shell functions take no other separator, and none takes the long form below.
std::wstring plainPath(const std::string &path)
{
    std::wstring result = wide(path);
    std::replace(result.begin(), result.end(), L'/', L'\\');
    return result;
}

// The full path of a plain path, with "." and ".." resolved against the current folder as the
// file functions would; the path itself when the system cannot resolve it.
std::wstring fullPath(const std::wstring &path)
{
    if (path.empty())
        return path;
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring result(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, result.data(), nullptr);
    if (length == 0 || length >= size)
        return path;
    result.resize(length);
    return result;
}

const wchar_t *const longPrefix = L"\\\\?\\";
const wchar_t *const longUncPrefix = L"\\\\?\\UNC\\";

// What the file functions take: past the old limit of 260 characters only the long form
// (\\?\C:\..., \\?\UNC\server\share\...) reaches a file. That form is taken literally, with no
// "/" and no "." or ".." segments, so the full path is made first (also of a relative path,
// against the current folder, as the system would). A path already in the long or the device
// form (\\.\) stays as it is. Never for the shell, which does not take it.
std::wstring nativePath(const std::string &path)
{
    const std::wstring plain = plainPath(path);
    if (plain.empty() || startsWith(plain, longPrefix) || startsWith(plain, L"\\\\.\\"))
        return plain;
    const std::wstring full = fullPath(plain);
    // A reserved device name (NUL, CON) resolves to the device form.
    if (startsWith(full, longPrefix) || startsWith(full, L"\\\\.\\"))
        return full;
    if (startsWith(full, L"\\\\"))
        return longUncPrefix + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return longPrefix + full;
    return full;
}

std::wstring nativeTarget(const std::string &file)
{
    return isAddress(file) ? wide(file) : plainPath(file);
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
           || error == ERROR_LOCK_VIOLATION;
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

// Starts file with the shell's verb ("open", "runas") and hands back its process when asked to
// and when the start made one. Without SEE_MASK_NOASYNC the shell may finish the start on another
// thread after returning, which is lost when the caller ends right away; without
// SEE_MASK_FLAG_NO_UI it shows its own error box. The user refusing the administrator's rights
// is a failed start (ERROR_CANCELLED).
bool shellExecute(const wchar_t *verb, const std::string &file, const std::string &parameters,
                  const std::string &folder, WindowMode mode, HANDLE *process,
                  HWND owner = nullptr)
{
    initialiseCom();
    const std::wstring wideFile = nativeTarget(file);
    const std::wstring wideParameters = wide(parameters);
    const std::wstring wideFolder = plainPath(folder);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = owner;
    info.lpVerb = verb;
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

DWORD attributesOf(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str());
}

bool exists(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(DWORD attributes)
{
    return exists(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD lastErrorUnless(BOOL succeeded)
{
    return succeeded ? DWORD(0) : ::GetLastError();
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

std::string localDataFolder()
{
    PWSTR path = nullptr;
    std::string folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)))
        folder = utf8(path);
    ::CoTaskMemFree(path);
    return folder;
}

// The runtime's own split would do, had it not converted to the ANSI code page already.
std::vector<std::string> programArguments(int, const char *const[])
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back(utf8(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

// The plain form: programs started later inherit the current folder, and many of them (and the
// shell) do not take the long form; the system limits the current folder's length either way.
bool setCurrentFolder(const std::string &path)
{
    return ::SetCurrentDirectoryW(plainPath(path).c_str()) != 0;
}

unsigned ansiCodePage()
{
    return ::GetACP();
}

std::uint16_t userInterfaceLanguage()
{
    return ::GetUserDefaultUILanguage();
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
    return shellExecute(L"open", file, parameters, folder, mode, nullptr);
}

// A document handed to a program that was already running leaves no process to wait for; that
// counts as a start that ended well.
int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, std::chrono::milliseconds limit, WindowMode mode)
{
    HANDLE process = nullptr;
    if (!shellExecute(L"open", file, parameters, folder, mode, &process))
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

bool renameItem(const std::string &from, const std::string &to,
                std::chrono::milliseconds patience)
{
    const std::wstring source = nativePath(from);
    const std::wstring target = nativePath(to);
    return retryWhileBusy(
        [&] {
            return lastErrorUnless(::MoveFileExW(source.c_str(), target.c_str(), 0));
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

// The lock file stays for good: deleting it while another waits to open it would give two
// holders two files. Its handle is not inherited (no security attributes).
FolderLock::FolderLock(const std::string &folder)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    const HANDLE file = ::CreateFileW(nativePath(path + ".tovalogin.lock").c_str(),
                                      GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        m_taken = ::GetLastError() == ERROR_SHARING_VIOLATION;
        return;
    }
    OVERLAPPED firstByte = {};
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &firstByte)) {
        m_taken = ::GetLastError() == ERROR_LOCK_VIOLATION;
        ::CloseHandle(file);
        return;
    }
    m_handle = reinterpret_cast<std::intptr_t>(file);
    m_held = true;
}

FolderLock::~FolderLock()
{
    if (m_held)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

// The loaded image of a running program keeps its file from being opened for writing, for
// every process on the machine; opening changes nothing as long as nothing is written.
bool isProgramRunning(const std::string &path)
{
    const HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        return false;
    }
    return ::GetLastError() == ERROR_SHARING_VIOLATION;
}

// For writing, which FlushFileBuffers needs; others may go on reading, writing or deleting.
NamedReadWriteLock::NamedReadWriteLock(const std::string &writersName,
                                       const std::string &readersName, int readerCount,
                                       Access access, std::chrono::milliseconds patience)
{
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(patience.count());
    const auto takeOne = [deadline](HANDLE semaphore) {
        const ULONGLONG now = ::GetTickCount64();
        const DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        return ::WaitForSingleObject(semaphore, wait) == WAIT_OBJECT_0;
    };
    if (access == Access::Write) {
        const HANDLE writers = ::CreateSemaphoreW(nullptr, 1, 1, wide(writersName).c_str());
        m_writers = reinterpret_cast<std::intptr_t>(writers);
        if (!writers || !(m_writerTaken = takeOne(writers))) {
            release();
            return;
        }
    }
    const HANDLE readers =
        ::CreateSemaphoreW(nullptr, readerCount, readerCount, wide(readersName).c_str());
    m_readers = reinterpret_cast<std::intptr_t>(readers);
    const int wanted = access == Access::Write ? readerCount : 1;
    while (readers && m_readCountsTaken < wanted && takeOne(readers))
        ++m_readCountsTaken;
    m_held = readers && m_readCountsTaken == wanted;
    if (!m_held)
        release();
}

NamedReadWriteLock::~NamedReadWriteLock()
{
    release();
}

void NamedReadWriteLock::release()
{
    const HANDLE readers = reinterpret_cast<HANDLE>(m_readers);
    const HANDLE writers = reinterpret_cast<HANDLE>(m_writers);
    if (m_readCountsTaken > 0)
        ::ReleaseSemaphore(readers, m_readCountsTaken, nullptr);
    if (m_writerTaken)
        ::ReleaseSemaphore(writers, 1, nullptr);
    for (const HANDLE handle : {readers, writers}) {
        if (handle)
            ::CloseHandle(handle);
    }
    m_readers = m_writers = 0;
    m_readCountsTaken = 0;
    m_writerTaken = false;
}

bool flushFile(const std::string &path)
{
    const HANDLE file = ::CreateFileW(nativePath(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = ::FlushFileBuffers(file) != 0;
    ::CloseHandle(file);
    return flushed;
}

// Flushing a whole volume needs the administrator: one file after the other.
std::vector<std::string> flushFiles(const std::vector<std::string> &paths,
                                    const std::function<void()> &flushed)
{
    std::vector<std::string> refused;
    for (const std::string &path : paths) {
        if (!flushFile(path))
            refused.push_back(path);
        else if (flushed)
            flushed();
    }
    return refused;
}

bool flushFolder(const std::string &path)
{
    return isFolder(attributesOf(nativePath(path)));
}

ElevatedStart shellOpenElevated(const std::string &file, const std::string &parameters,
                                std::uintptr_t ownerWindow)
{
    if (shellExecute(L"runas", file, parameters, std::string(), WindowMode::Shown, nullptr,
                     reinterpret_cast<HWND>(ownerWindow)))
        return ElevatedStart::Started;
    return ::GetLastError() == ERROR_CANCELLED ? ElevatedStart::Declined : ElevatedStart::Failed;
}

namespace {

// The distinguished name of the certificate that signed the file WinVerifyTrust has just
// verified; empty when the verification's state does not name one.
std::string signerOf(HANDLE state)
{
    CRYPT_PROVIDER_DATA *provider = ::WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR *signer =
        provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT *certificate = signer ? ::WTHelperGetProvCertFromChain(signer, 0)
                                              : nullptr;
    if (!certificate || !certificate->pCert)
        return std::string();
    CERT_NAME_BLOB *subject = &certificate->pCert->pCertInfo->Subject;
    const DWORD type = CERT_X500_NAME_STR;
    const DWORD size = ::CertNameToStrW(X509_ASN_ENCODING, subject, type, nullptr, 0);
    if (size <= 1)
        return std::string();
    std::wstring name(size, L'\0');
    ::CertNameToStrW(X509_ASN_ENCODING, subject, type, name.data(), size);
    name.resize(size - 1);
    return utf8(name);
}

} // namespace

// The file is opened here and handed over open, writes shut out, so that it cannot change
// between the check and the reading of its signer. A running program's image shares deletion.
// No revocation lists are fetched: a desk that cannot reach the issuer would refuse everything.
CodeSignature codeSignature(const std::string &path)
{
    CodeSignature result;
    const std::wstring file = nativePath(path);
    const HANDLE handle =
        ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result.state = CodeSignature::State::Rejected;
        result.status = static_cast<std::uint32_t>(HRESULT_FROM_WIN32(::GetLastError()));
        return result;
    }
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();
    fileInfo.hFile = handle;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const HWND noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE); // never any user interface
    const LONG status = ::WinVerifyTrust(noWindow, &action, &data);
    result.status = static_cast<std::uint32_t>(status);
    switch (static_cast<DWORD>(status)) {
    case ERROR_SUCCESS:
        result.signer = signerOf(data.hWVTStateData);
        result.state = result.signer.empty() ? CodeSignature::State::Rejected
                                             : CodeSignature::State::Verified;
        break;
    case static_cast<DWORD>(TRUST_E_NOSIGNATURE):
    case static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN):
    case static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN):
        result.state = CodeSignature::State::Unsigned;
        break;
    default:
        result.state = CodeSignature::State::Rejected;
        break;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(noWindow, &action, &data);
    ::CloseHandle(handle);
    return result;
}

} // namespace tova::platform
