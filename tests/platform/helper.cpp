#include "platform.h"
#include "testfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

// A program that the tests start through the operating-system layer to see, from the other
// side, what a started program receives and what it leaves behind.
//   record STATUS ARGS...  writes its current folder and each argument as a line to
//                          "record.txt" in its current folder, then ends with STATUS
//   hold NAME FOLDER       holds the running marker NAME, creates FOLDER/ready and keeps the
//                          marker until FOLDER/release appears; creates FOLDER/done after
//                          letting go (FOLDER/refused when the marker was not to be had)
//   exit FILE STATUS       writes to FILE through a buffered stream and ends at once with
//                          STATUS through exitProcess, without closing the stream
//   locate                 writes the program's own path to "program.txt" in its current folder
//   busy FILE FOLDER       keeps FILE open without letting others delete or rename it, as a
//                          scanner does, from FOLDER/ready until FOLDER/release appears
//   hold-denied NAME FOLDER  like hold, with a marker that no other process may open (Windows)
//   lock PATH FOLDER       like hold, with the installation lock of the folder PATH
//   try-lock PATH          takes the installation lock of the folder PATH and lets it go at
//                          once; ends with 0 when it was to be had, 1 when not
//   wait FOLDER            creates FOLDER/ready, waits until FOLDER/release appears, then
//                          creates FOLDER/done, holding nothing
// Its arguments are read as UTF-8 whatever the system's code page, through the layer's own
// reader, so that the tests see what the programs see.

namespace {

// Written under another name and renamed, so that a waiting test never reads half a file.
bool publish(const std::string &path, const std::string &content)
{
    const std::string partial = path + ".partial";
    if (!testfiles::writeFile(partial, content))
        return false;
    std::error_code error;
    std::filesystem::rename(testfiles::fsPath(partial), testfiles::fsPath(path), error);
    return !error;
}

int record(const std::vector<std::string> &arguments)
{
    std::string lines = testfiles::currentFolder() + "\n";
    for (std::size_t i = 2; i < arguments.size(); ++i)
        lines += arguments[i] + "\n";
    return publish("record.txt", lines) ? std::atoi(arguments[1].c_str()) : 100;
}

int locate()
{
    return publish("program.txt", tova::platform::programPath() + "\n") ? 0 : 100;
}

// Waits for the test's word, then says it has let go.
int holdUntilReleased(const std::string &folder)
{
    publish(testfiles::join(folder, "ready"), "");
    if (!testfiles::waitForFile(testfiles::join(folder, "release")))
        return 2;
    return 0;
}

int keepBusy(const std::string &path, const std::string &folder)
{
#ifdef _WIN32
    const HANDLE file = ::CreateFileW(testfiles::fsPath(path).c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const int status = holdUntilReleased(folder);
    ::CloseHandle(file);
#else
    (void)path;
    const int status = holdUntilReleased(folder);
#endif
    return status == 0 && publish(testfiles::join(folder, "done"), "") ? 0 : 3;
}

#ifdef _WIN32
// A marker whose security allows nobody but its owner's reading and changing of the security
// itself, as a marker made by a program running with more rights looks to a standard user.
int holdDenied(const std::string &name, const std::string &folder)
{
    SECURITY_DESCRIPTOR descriptor;
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL acl;
    ::InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    const std::wstring wideName = testfiles::fsPath(name).wstring();
    const HANDLE mutex = ::CreateMutexW(&attributes, FALSE, wideName.c_str());
    if (!mutex)
        return 1;
    const int status = holdUntilReleased(folder);
    ::CloseHandle(mutex);
    return status == 0 && publish(testfiles::join(folder, "done"), "") ? 0 : 3;
}
#endif

// Holds a Lock (a running marker, a folder's lock) made from argument until released.
template<typename Lock>
int hold(const std::string &argument, const std::string &folder)
{
    {
        const Lock lock(argument);
        if (!lock.isHeld()) {
            publish(testfiles::join(folder, "refused"), "");
            return 1;
        }
        if (holdUntilReleased(folder) != 0)
            return 2;
    }
    return publish(testfiles::join(folder, "done"), "") ? 0 : 3;
}

int waitForRelease(const std::string &folder)
{
    if (holdUntilReleased(folder) != 0)
        return 2;
    return publish(testfiles::join(folder, "done"), "") ? 0 : 3;
}

int exitWithoutClosing(const std::string &path, int status)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file)
        return 100;
    std::fputs("written before exit", file);
    tova::platform::exitProcess(status);
    return 101;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::vector<std::string> arguments = tova::platform::programArguments(argc, argv);
    const std::size_t count = arguments.size();
    const std::string command = count > 0 ? arguments[0] : "";
    if (command == "record" && count >= 2)
        return record(arguments);
    if (command == "hold" && count == 3)
        return hold<tova::platform::RunningMarker>(arguments[1], arguments[2]);
    if (command == "lock" && count == 3)
        return hold<tova::platform::FolderLock>(arguments[1], arguments[2]);
    if (command == "try-lock" && count == 2)
        return tova::platform::FolderLock(arguments[1]).isHeld() ? 0 : 1;
    if (command == "wait" && count == 2)
        return waitForRelease(arguments[1]);
    if (command == "exit" && count == 3)
        return exitWithoutClosing(arguments[1], std::atoi(arguments[2].c_str()));
    if (command == "locate" && count == 1)
        return locate();
    if (command == "busy" && count == 3)
        return keepBusy(arguments[1], arguments[2]);
#ifdef _WIN32
    if (command == "hold-denied" && count == 3)
        return holdDenied(arguments[1], arguments[2]);
#endif
    std::fputs("usage: platform_helper "
               "record|hold|exit|locate|busy|hold-denied|lock|try-lock|wait ...\n",
               stderr);
    return 64;
}
