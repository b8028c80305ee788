#pragma once

#include <QDir>
#include <QImage>
#include <QString>

// Helpers for tests that look at what a window shows.
namespace Screenshots {

// Where a test leaves a picture of a window for people to look at: the build tree under CTest.
inline QString path(const QString &name)
{
    const QString folder = qEnvironmentVariable("TOVA_BUILD_DIR", QDir::currentPath())
                           + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// The first fully opaque pixel of an image: it shows unchanged on any background.
inline QPoint firstOpaquePixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255)
                return QPoint(x, y);
        }
    }
    return QPoint(-1, -1);
}

} // namespace Screenshots
