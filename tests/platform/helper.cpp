#include "platform.h"
#include "testfiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A program that the tests start through the operating-system layer to see, from the other
// side, what a started program receives and what it leaves behind.
//   record STATUS ARGS...  writes its current folder and each argument as a line to
//                          "record.txt" in its current folder, then ends with STATUS
//   hold NAME FOLDER       holds the running marker NAME, creates FOLDER/ready and keeps the
//                          marker until FOLDER/release appears; creates FOLDER/done after
//                          letting go (FOLDER/refused when the marker was not to be had)
//   exit FILE STATUS       writes to FILE through a buffered stream and ends at once with
//                          STATUS through exitProcess, without closing the stream

namespace {

// Written under another name and renamed, so that a waiting test never reads half a file.
bool publish(const std::string &path, const std::string &content)
{
    const std::string partial = path + ".partial";
    if (!testfiles::writeFile(partial, content))
        return false;
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    return !error;
}

int record(int argc, char *argv[])
{
    std::string lines = std::filesystem::current_path().string() + "\n";
    for (int i = 3; i < argc; ++i)
        lines += std::string(argv[i]) + "\n";
    return publish("record.txt", lines) ? std::atoi(argv[2]) : 100;
}

int hold(const std::string &name, const std::string &folder)
{
    {
        const tova::platform::RunningMarker marker(name);
        if (!marker.isHeld()) {
            publish(testfiles::join(folder, "refused"), "");
            return 1;
        }
        publish(testfiles::join(folder, "ready"), "");
        if (!testfiles::waitForFile(testfiles::join(folder, "release")))
            return 2;
    }
    return publish(testfiles::join(folder, "done"), "") ? 0 : 3;
}

int exitWithoutClosing(const char *path, int status)
{
    std::FILE *file = std::fopen(path, "w");
    if (!file)
        return 100;
    std::fputs("written before exit", file);
    tova::platform::exitProcess(status);
    return 101;
}

} // namespace

int main(int argc, char *argv[])
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "record" && argc >= 3)
        return record(argc, argv);
    if (command == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    if (command == "exit" && argc == 4)
        return exitWithoutClosing(argv[2], std::atoi(argv[3]));
    std::fputs("usage: platform_helper record|hold|exit ...\n", stderr);
    return 64;
}
