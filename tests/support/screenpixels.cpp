/*
 * Clips the area to the image, then tests each pixel left; an area wholly outside clips to an
 * empty rectangle and counts 0.
 */
#include "screenpixels.h"

namespace ScreenPixels {

int count(const QImage &screen, const QRect &area,
          const std::function<bool(const QColor &)> &matches)
{
    const QRect clipped = area.intersected(screen.rect());
    int matching = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            matching += matches(screen.pixelColor(x, y)) ? 1 : 0;
    }
    return matching;
}

} // namespace ScreenPixels
