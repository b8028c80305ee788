/*
 * Each call opens, transfers and closes the file by itself; a short write counts as failure, like
 * a failed open.
 */
#include "filecontent.h"

#include <QFile>

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFileContent(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}
