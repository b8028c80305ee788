// Installs one package with the launcher's PackageInstaller, as after a mandatory upgrade.
// Usage: bench_install zip|7z TEMPFOLDER INSTALLFOLDER PACKAGENAME. Exit status 0 when installed.
#include "install/packageinstaller.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5 || (std::strcmp(argv[1], "zip") != 0 && std::strcmp(argv[1], "7z") != 0)) {
        std::fputs("usage: bench_install zip|7z TEMPFOLDER INSTALLFOLDER PACKAGENAME\n", stderr);
        return 2;
    }
    const QString installFolder = QString::fromLocal8Bit(argv[3]);
    // The launcher runs in its installation folder.
    QDir::setCurrent(installFolder);
    const PackageInstaller installer(QString::fromLocal8Bit(argv[2]), installFolder);
    const QString package = QString::fromLocal8Bit(argv[4]);
    const bool zip = std::strcmp(argv[1], "zip") == 0;
    const bool installed = zip ? installer.installZipPackage(package)
                               : installer.install7zPackage(package);
    return installed ? 0 : 1;
}
