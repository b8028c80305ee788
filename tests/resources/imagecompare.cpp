/*
 * Compares two pictures row by row from the top left and stops at the first pixel that differs, or
 * at once when the sizes do.
 */
#include "imagecompare.h"

namespace {

QString argbText(QRgb pixel)
{
    // Padded to eight hex digits, so alpha 0 still shows as 00.
    return QStringLiteral("#%1").arg(pixel, 8, 16, QLatin1Char('0'));
}

} // namespace

QString firstPixelDifference(const QImage &actual, const QImage &expected, bool opaqueOnly)
{
    if (actual.size() != expected.size()) {
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width()).arg(actual.height())
            .arg(expected.width()).arg(expected.height());
    }
    // One common format makes pixel() values comparable whatever format each picture was stored
    // in.
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < e.height(); ++y) {
        for (int x = 0; x < e.width(); ++x) {
            const QRgb want = e.pixel(x, y);
            if (opaqueOnly && qAlpha(want) != 255)
                continue;
            if (a.pixel(x, y) != want) {
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x).arg(y).arg(argbText(a.pixel(x, y)), argbText(want));
            }
        }
    }
    return {};
}
