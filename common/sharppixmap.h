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

} // namespace tova
