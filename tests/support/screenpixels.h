#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>

// Looks at what a screenshot shows inside one area, such as a window's geometry.
namespace ScreenPixels {

// How many pixels of the area (clipped to the image) have a colour that matches.
int count(const QImage &screen, const QRect &area,
          const std::function<bool(const QColor &)> &matches);

} // namespace ScreenPixels
