#include "sharppixmap.h"

#include <QFile>
#include <QGuiApplication>

namespace tova {

QString doubleDensityPath(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot <= slash)
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString sharpImagePath(const QString &path)
{
    if (!qGuiApp || qGuiApp->devicePixelRatio() <= 1.0)
        return path;
    const QString twin = doubleDensityPath(path);
    return QFile::exists(twin) ? twin : path;
}

QPixmap sharpPixmap(const QString &path)
{
    return QPixmap(sharpImagePath(path));
}

} // namespace tova
