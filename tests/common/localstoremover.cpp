#include "localstorefolders.h"

#include <QCoreApplication>
#include <QStringList>

// Moves the former store folders of the home and local data folders it is given, as each program
// does at its start, so that a test can start several at once.
//   localstoremover HOME LOCAL_DATA
int main(int argc, char *argv[])
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    LocalStoreFolders(arguments.at(1), arguments.at(2)).moveFormerFolders();
    return 0;
}
