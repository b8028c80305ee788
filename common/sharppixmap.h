#pragma once

#include <QPixmap>
#include <QString>

namespace tova {

// The image file to load for path: its "@2x" twin beside it when the display scale is above 1
// and the twin exists, else path itself. A 150 % or 200 % screen so gets pixels drawn for it
// instead of an enlarged 1x image; the image reader gives a file named "@2x" device pixel
// ratio 2, so its logical size stays that of the 1x image.
QString sharpImagePath(const QString &path);
QPixmap sharpPixmap(const QString &path);

// Where the "@2x" twin of an image lies: "images/close.png" -> "images/close@2x.png".
QString doubleDensityPath(const QString &path);

// The image file for path on a display of devicePixelRatio: the "@2x" twin above 1 where it
// exists, else path.
QString sharpImagePath(const QString &path, qreal devicePixelRatio);

// An image file read for the density it is painted at, which changes when a window moves to a
// monitor of another scale: read at first use, and again only when the density crosses 1.
class SharpImage final
{
public:
    SharpImage() = default;
    explicit SharpImage(const QString &path) : m_path(path) {}

    bool isSet() const { return !m_path.isEmpty(); }
    // Null when no path is set or its file does not load.
    const QPixmap &at(qreal devicePixelRatio);

private:
    QString m_path;
    bool m_loaded = false;
    bool m_loadedDense = false;
    QPixmap m_pixmap;
};

} // namespace tova
