// Downloads one URL into a file with the launcher's DownloadManager, as the update does.
// Usage: bench_download URL SAVEFILE. Exit status 0 when the file is complete.
#include "update/downloadmanager.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: bench_download URL SAVEFILE\n", stderr);
        return 2;
    }
    DownloadManager manager(nullptr);
    QObject::connect(&manager, &DownloadManager::finished, &app,
                     [](bool success) { QCoreApplication::exit(success ? 0 : 1); });
    if (!manager.download(QUrl(QString::fromLocal8Bit(argv[1])), QString::fromLocal8Bit(argv[2])))
        return 1;
    return app.exec();
}
