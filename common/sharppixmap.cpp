/*
 * Picks an image or its "@2x" twin by pixel ratio. The path-only functions use the application's
 * ratio, while SharpImage takes one at each call and keeps the pixmap it loaded.
 */
#include "sharppixmap.h"

#include <QFile>
#include <QGuiApplication>

namespace tova {

QString doubleDensityPath(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A dot in a folder name starts no extension: "img.d/close" becomes "img.d/close@2x". With
    // neither dot nor slash both are -1, which also lands here.
    if (dot <= slash)
        return path + QStringLiteral("@2x");
    return path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
}

QString sharpImagePath(const QString &path, qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return path;
    const QString twin = doubleDensityPath(path);
    return QFile::exists(twin) ? twin : path;
}

QString sharpImagePath(const QString &path)
{
    return sharpImagePath(path, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
}

const QPixmap &SharpImage::at(qreal devicePixelRatio)
{
    const bool dense = devicePixelRatio > 1.0;
    if (m_path.isEmpty() || (m_loaded && dense == m_loadedDense))
        return m_pixmap;
    m_pixmap = QPixmap(sharpImagePath(m_path, devicePixelRatio));
    // Set even if loading failed, so a missing file is not tried again at every call.
    m_loaded = true;
    m_loadedDense = dense;
    return m_pixmap;
}

QPixmap sharpPixmap(const QString &path)
{
    return QPixmap(sharpImagePath(path));
}

} // namespace tova
