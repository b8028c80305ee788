#pragma once

#include <QImage>
#include <QString>

// Describes the first pixel where actual differs from expected (both read as unpremultiplied
// ARGB); empty when they are equal. With opaqueOnly, only pixels that are opaque in expected
// are compared, so that a picture drawn over a background can be checked.
QString firstPixelDifference(const QImage &actual, const QImage &expected,
                             bool opaqueOnly = false);
