#include "platform.h"
#include "standinclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdint>
#include <cstdio>

#ifndef TOVA_STANDIN_VERSION
#define TOVA_STANDIN_VERSION 2, 21, 38, 0
#endif

namespace {

#ifndef _WIN32
// The fixed file information record a program's version resource carries, little-endian, found
// by its signature. Tests stamp other versions into a copy of this program. On Windows the
// version resource itself carries it.
constexpr std::uint16_t versionFields[4] = {TOVA_STANDIN_VERSION};
constexpr std::uint32_t word(int high, int low)
{
    return std::uint32_t(versionFields[high]) << 16 | versionFields[low];
}
extern "C" const std::uint32_t tovaStandinVersionRecord[13] = {
    0xFEEF04BD, 0x00010000, word(0, 1), word(2, 3), word(0, 1), word(2, 3), 0x3F, 0, 0x40004,
    1, 0, 0, 0};
#endif

void printUsage()
{
    std::fputs("Stand-in messaging client. Started with any other arguments it records them.\n"
                "  --version                        print the carried file version\n"
                "  --hold-marker MS                 hold the running marker for MS ms\n"
                "  --hold-file PATH MS              hold PATH open for MS ms, as a scanner does\n"
                "  --write-account JID PASSWORD AUTO  write the account file (AUTO: true|false)\n"
                "  --write-crash-files [DUMPBYTES]  write the three crash files\n",
                stdout);
}

// Qt opens a file on Windows without delete sharing, so while it is held no one may rename or
// delete it. The line on the standard output tells the starter whether it is held.
int holdFile(const QString &path, unsigned long milliseconds)
{
    QFile file(path);
    const bool held = file.open(QIODevice::ReadOnly);
    std::printf("%s %s\n", held ? "holding" : "cannot open",
                qUtf8Printable(QDir::toNativeSeparators(path)));
    std::fflush(stdout);
    if (!held)
        return 1;
    QThread::msleep(milliseconds);
    return 0;
}

int runOption(const QStringList &arguments)
{
    const QString option = arguments.value(0);
    if (option == QLatin1String("--version")) {
        // Read back from the file, as the launcher reads it, so a stamped copy tells its own.
        const std::uint64_t version =
            tova::platform::fileVersion(tova::platform::programPath());
        std::printf("%u.%u.%u.%u\n", unsigned(version >> 48), unsigned(version >> 32 & 0xFFFF),
                    unsigned(version >> 16 & 0xFFFF), unsigned(version & 0xFFFF));
        return 0;
    }
    if (option == QLatin1String("--hold-marker")) {
        const tova::platform::RunningMarker marker("Tova.exe");
        if (!marker.isHeld())
            return 1;
        QThread::msleep(arguments.value(1).toULong());
        return 0;
    }
    if (option == QLatin1String("--hold-file") && arguments.size() == 3)
        return holdFile(arguments.at(1), arguments.at(2).toULong());
    if (option == QLatin1String("--write-account") && arguments.size() == 4)
        return StandinClient::writeAccountFile(arguments.at(1), arguments.at(2),
                                               arguments.at(3) == QLatin1String("true"))
                   ? 0
                   : 1;
    if (option == QLatin1String("--write-crash-files"))
        return StandinClient::writeCrashFiles(arguments.value(1, QStringLiteral("4096")).toLongLong())
                   ? 0
                   : 1;
    printUsage();
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--")))
        return runOption(arguments);
    // Like the real client: hold the running marker for a moment while "signed in".
    const tova::platform::RunningMarker marker("Tova.exe");
    if (!StandinClient::recordArguments(arguments))
        return 1;
    QThread::msleep(qEnvironmentVariableIntValue("TOVA_STANDIN_HOLD_MS"));
    return 0;
}
