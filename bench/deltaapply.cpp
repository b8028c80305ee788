// Applies one delta package into a staging folder, as the launcher will before installing.
// Usage: bench_deltaapply DELTA INSTALLFOLDER STAGINGFOLDER. Exit status 0 when every result
// checked out; the reason of a failure goes to stderr.
#include "deltaapplier.h"

#include <QCoreApplication>

#include <cstdio>
#include <limits>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: bench_deltaapply DELTA INSTALLFOLDER STAGINGFOLDER\n", stderr);
        return 2;
    }
    const Delta::Applied applied =
        Delta::apply(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                     QString::fromLocal8Bit(argv[3]), std::numeric_limits<qint64>::max());
    if (!applied.ok())
        std::fprintf(stderr, "%s\n", qPrintable(applied.error));
    return applied.ok() ? 0 : 1;
}
