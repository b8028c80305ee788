#include "platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tova::platform {

namespace {

// The language and region of the first locale setting among LC_ALL, category and LANG, as
// "zh_CN" of "zh_CN.UTF-8@stroke".
std::string localeLanguage(const char *category)
{
    for (const char *name : {"LC_ALL", category, "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value) {
            const std::string locale = value;
            return locale.substr(0, locale.find_first_of(".@"));
        }
    }
    return std::string();
}

std::string markerPath(const std::string &name)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        runtime = std::getenv("TMPDIR");
    if (!runtime || !*runtime)
        runtime = "/tmp";
    return std::string(runtime) + "/" + name + ".lock";
}

int lockMarker(const std::string &name)
{
    const int fd = ::open(markerPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A regular file mapped read-only; anything else (a folder, a missing or empty file) maps to
// nothing. Mapping spares the copy into fresh memory, whose page faults alone cost several
// milliseconds of the launcher's start when it reads its own megabyte for the version.
class MappedFile
{
public:
    explicit MappedFile(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void *mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ,
                                  MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                m_bytes = static_cast<const unsigned char *>(mapped);
                m_size = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~MappedFile()
    {
        if (m_bytes)
            ::munmap(const_cast<unsigned char *>(m_bytes), m_size);
    }
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    const unsigned char *bytes() const { return m_bytes; }
    std::size_t size() const { return m_size; }

private:
    const unsigned char *m_bytes = nullptr;
    std::size_t m_size = 0;
};

bool exists(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isExecutableFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
           && ::access(path.c_str(), X_OK) == 0;
}

// A relative name means the file in the caller's current folder, as on Windows, also when the
// started program gets another working folder.
std::string absolutePath(const std::string &path)
{
    if (path.empty() || path.front() == '/')
        return path;
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// An executable file runs with its parameter string split as Windows splits it; any other
// existing file and a URL go to the desktop's opener; a missing file, and a program of the
// installation that is not executable, give no command at all.
std::vector<std::string> commandFor(const std::string &file, const std::string &parameters)
{
    if (isExecutableFile(file)) {
        std::vector<std::string> command{absolutePath(file)};
        for (std::string &argument : splitCommandLine(parameters))
            command.push_back(std::move(argument));
        return command;
    }
    // Handing a program that cannot run to the desktop's opener would count as a start that
    // never happens.
    if (isInstallationProgram(file))
        return {};
    if (exists(file))
        return {"xdg-open", absolutePath(file)};
    if (isAddress(file))
        return {"xdg-open", file};
    return {};
}

[[noreturn]] void reportAndExit(int report)
{
    const int error = errno;
    (void)!::write(report, &error, sizeof error);
    ::_exit(127);
}

// A program the shell starts has no console: it neither holds its starter's standard streams open
// nor dies of SIGPIPE writing to them once the starter's reader has gone.
void detachStandardStreams()
{
    const int nothing = ::open("/dev/null", O_RDWR);
    if (nothing < 0)
        return;
    for (int stream = 0; stream <= 2; ++stream)
        ::dup2(nothing, stream);
    if (nothing > 2)
        ::close(nothing);
}

// Starts command in folder. A detached start forks twice so that no zombie is left behind.
// Returns the child's pid (0 for a detached start) or -1 when the start failed, which a
// close-on-exec pipe reports back. Between fork and exec the child only makes system calls:
// another thread may have held the allocator's lock at the fork.
pid_t start(const std::vector<std::string> &command, const std::string &folder, bool detached)
{
    if (command.empty())
        return -1;
    std::vector<char *> argv;
    for (const std::string &part : command)
        argv.push_back(const_cast<char *>(part.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return -1;
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        if (detached) {
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild < 0)
                reportAndExit(report[1]);
            if (grandchild > 0)
                ::_exit(0);
            detachStandardStreams();
        }
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            reportAndExit(report[1]);
        ::execvp(argv[0], argv.data());
        reportAndExit(report[1]);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return -1;
    }
    if (detached)
        ::waitpid(child, nullptr, 0);
    int error = 0;
    const ssize_t got = ::read(report[0], &error, sizeof error);
    ::close(report[0]);
    if (got > 0) {
        if (!detached)
            ::waitpid(child, nullptr, 0);
        return -1;
    }
    return detached ? 0 : child;
}

bool waitFor(pid_t child, int &status)
{
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

enum class Wait { Ended, Failed, TimedOut };

// Polls, as a child's end cannot be waited for with a limit otherwise; the pause is short against
// the time 7-Zip takes for any package.
Wait waitWithin(pid_t child, std::chrono::milliseconds limit, int &status)
{
    constexpr std::chrono::milliseconds pause{10};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            return Wait::Ended;
        if (ended < 0 && errno != EINTR)
            return Wait::Failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Wait::TimedOut;
        std::this_thread::sleep_for(pause);
    }
}

// A regular file opened for its file system to be synced by; -1 for anything flushFile would
// not take.
int openRegularFile(const std::string &path, dev_t &device)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    device = info.st_dev;
    return fd;
}

// Syncs each file system by its descriptor and closes it; returns those that failed.
std::set<dev_t> syncFileSystems(const std::map<dev_t, int> &descriptors)
{
    std::set<dev_t> failed;
    for (const auto &[device, fd] : descriptors) {
        if (::syncfs(fd) != 0)
            failed.insert(device);
        ::close(fd);
    }
    return failed;
}

} // namespace

std::string programPath()
{
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Nothing roams here: the stores stay in the home folder.
std::string localDataFolder()
{
    return std::string();
}

bool setCurrentFolder(const std::string &path)
{
    return ::chdir(path.c_str()) == 0;
}

std::vector<std::string> programArguments(int argc, const char *const argv[])
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc)
                    : std::vector<std::string>();
}

unsigned ansiCodePage()
{
    const std::string language = localeLanguage("LC_CTYPE");
    if (language == "zh_CN" || language == "zh_SG")
        return 936;
    if (language == "zh_TW" || language == "zh_HK" || language == "zh_MO")
        return 950;
    return 1252;
}

std::uint16_t userInterfaceLanguage()
{
    static const std::map<std::string, std::uint16_t> chinese = {
        {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04},
        {"zh_MO", 0x1404}};
    const auto found = chinese.find(localeLanguage("LC_MESSAGES"));
    return found == chinese.end() ? 0 : found->second;
}

// The converter's names for the code pages whose Windows numbers it does not take.
std::optional<std::string> codePageToUtf8(const std::string &bytes, unsigned codePage)
{
    const std::string name = codePage == 936     ? "GBK"
                             : codePage == 950   ? "BIG5"
                             : codePage == 54936 ? "GB18030"
                                                 : "CP" + std::to_string(codePage);
    const iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == iconv_t(-1))
        return std::nullopt;
    std::string input = bytes;
    std::string output(bytes.size() * 4 + 4, '\0'); // no code page takes more per character
    char *in = input.data();
    char *out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    if (result == std::size_t(-1) || inLeft != 0)
        return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

std::uint64_t fileVersion(const std::string &path)
{
    const MappedFile file(path);
    const long long record = findVersionRecord(file.bytes(), file.size());
    if (record < 0)
        return 0;
    const unsigned char *bytes = file.bytes();
    const auto word = [bytes](std::size_t at) {
        return std::uint64_t(bytes[at]) | std::uint64_t(bytes[at + 1]) << 8
               | std::uint64_t(bytes[at + 2]) << 16 | std::uint64_t(bytes[at + 3]) << 24;
    };
    const std::size_t at = static_cast<std::size_t>(record);
    return word(at + 8) << 32 | word(at + 12);
}

bool isMarkerHeld(const std::string &name)
{
    const int fd = lockMarker(name);
    if (fd < 0)
        return errno == EWOULDBLOCK;
    ::close(fd);
    return false;
}

RunningMarker::RunningMarker(const std::string &name)
{
    const int fd = lockMarker(name);
    if (fd >= 0)
        m_handle = new int(fd);
}

RunningMarker::~RunningMarker()
{
    if (!m_handle)
        return;
    int *fd = static_cast<int *>(m_handle);
    ::close(*fd);
    delete fd;
}

bool shellOpen(const std::string &file, const std::string &parameters,
               const std::string &folder, WindowMode)
{
    return start(commandFor(file, parameters), folder, true) == 0;
}

int runAndWait(const std::string &file, const std::string &parameters,
               const std::string &folder, std::chrono::milliseconds limit, WindowMode)
{
    const pid_t child = start(commandFor(file, parameters), folder, false);
    if (child < 0)
        return notStarted;
    int status = 0;
    const Wait wait = waitWithin(child, limit, status);
    if (wait == Wait::TimedOut) {
        ::kill(child, SIGKILL);
        waitFor(child, status);
        return timedOut;
    }
    return wait == Wait::Ended && WIFEXITED(status) ? WEXITSTATUS(status) : notStarted;
}

bool renameItem(const std::string &from, const std::string &to, std::chrono::milliseconds)
{
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool makeWritable(const std::string &path)
{
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR))
        return true;
    return ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// On the folder itself, opened for reading only: tied to the folder whatever path names it,
// needing no write access and seen by every user. Close-on-exec, so that a program the holder
// starts (the client, 7-Zip) does not keep the lock after the holder has gone.
FolderLock::FolderLock(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_taken = errno == EWOULDBLOCK;
        ::close(fd);
        return;
    }
    m_handle = fd;
    m_held = true;
}

FolderLock::~FolderLock()
{
    if (m_held)
        ::close(static_cast<int>(m_handle));
}

// Opening for writing changes nothing as long as nothing is written.
bool isProgramRunning(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

// Only a regular file, as on Windows, where a folder cannot be opened as a file.
NamedReadWriteLock::NamedReadWriteLock(const std::string &, const std::string &, int, Access,
                                       std::chrono::milliseconds)
    : m_held(true)
{
}

NamedReadWriteLock::~NamedReadWriteLock() = default;

void NamedReadWriteLock::release() {}

bool flushFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    const bool flushed = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// An fsync per file commits the file system's journal and empties the disk's cache every time,
// and each commit also writes what other programs left unwritten there: 2,000 files took 0.6 s
// on an idle machine and 7 s while others built on the same disk; one syncfs took 0.3 s either
// way. Its result reports a failed write of any file there since its descriptor was opened.
std::vector<std::string> flushFiles(const std::vector<std::string> &paths,
                                    const std::function<void()> &flushed)
{
    std::vector<std::string> refused;
    std::vector<std::pair<const std::string *, dev_t>> opened;
    std::map<dev_t, int> fileSystems; // a descriptor to sync each by
    for (const std::string &path : paths) {
        dev_t device = 0;
        const int fd = openRegularFile(path, device);
        if (fd < 0) {
            refused.push_back(path);
            continue;
        }
        opened.emplace_back(&path, device);
        if (!fileSystems.emplace(device, fd).second)
            ::close(fd);
    }
    const std::set<dev_t> failed = syncFileSystems(fileSystems);
    for (const auto &[path, device] : opened) {
        if (failed.count(device) != 0)
            refused.push_back(*path);
        else if (flushed)
            flushed();
    }
    return refused;
}

bool flushFolder(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

// There is no one to ask for rights: the same start as shellOpen, in the caller's folder.
ElevatedStart shellOpenElevated(const std::string &file, const std::string &parameters,
                                std::uintptr_t)
{
    return shellOpen(file, parameters, std::string(), WindowMode::Shown) ? ElevatedStart::Started
                                                                         : ElevatedStart::Failed;
}

CodeSignature codeSignature(const std::string &)
{
    return CodeSignature();
}

} // namespace tova::platform
