/*
 * Copies the frame's images and colour into a style object; nothing changes them afterwards.
 */
#include "chrome/shadowstyle.h"

// The eight images share one type, so the compiler accepts two in swapped places. The order is
// left side, top, right side, then the bottom row from left to right.
ShadowStyle::ShadowStyle(const QPixmap &leftBorder, const QPixmap &leftTopCorner,
                         const QPixmap &topBorder, const QPixmap &rightTopCorner,
                         const QPixmap &rightBorder, const QPixmap &leftBottomCorner,
                         const QPixmap &bottomBorder, const QPixmap &rightBottomCorner,
                         const QColor &backgroundColor, QObject *parent)
    : QObject(parent)
    , m_leftBorder(leftBorder)
    , m_leftTopCorner(leftTopCorner)
    , m_topBorder(topBorder)
    , m_rightTopCorner(rightTopCorner)
    , m_rightBorder(rightBorder)
    , m_leftBottomCorner(leftBottomCorner)
    , m_bottomBorder(bottomBorder)
    , m_rightBottomCorner(rightBottomCorner)
    , m_backgroundColor(backgroundColor)
{}

ShadowStyle::~ShadowStyle() = default;
