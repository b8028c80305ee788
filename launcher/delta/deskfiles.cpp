/*
 * Compares whole relative paths, ignoring case, so "DEPLOYMENT.INI" matches but
 * "sub/deployment.ini" does not.
 */
#include "deskfiles.h"

#include <QStringList>

namespace DeskFiles {

bool isDeskOwned(const QString &relativePath)
{
    static const QStringList deskOwned{QStringLiteral("deployment.ini")};
    return deskOwned.contains(relativePath, Qt::CaseInsensitive);
}

} // namespace DeskFiles
