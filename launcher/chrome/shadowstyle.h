/*
 * Holds the eight images and the fill colour from which a window frame is drawn. One object can
 * serve several windows, which read it through the accessors at layout and at paint time, so it
 * has to outlive each window that still points to it.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QPixmap>

// The images and the fill colour of a ShadowWindow's frame. Fixed once built; owned by its
// QObject parent, never by the windows that draw it.
class ShadowStyle : public QObject
{
public:
    ShadowStyle(const QPixmap &leftBorder, const QPixmap &leftTopCorner,
                const QPixmap &topBorder, const QPixmap &rightTopCorner,
                const QPixmap &rightBorder, const QPixmap &leftBottomCorner,
                const QPixmap &bottomBorder, const QPixmap &rightBottomCorner,
                const QColor &backgroundColor, QObject *parent);
    ~ShadowStyle() override;

    // The accessors return references into this object, valid only as long as it lives.
    const QPixmap &leftBorder() const { return m_leftBorder; }
    const QPixmap &leftTopCorner() const { return m_leftTopCorner; }
    const QPixmap &topBorder() const { return m_topBorder; }
    const QPixmap &rightTopCorner() const { return m_rightTopCorner; }
    const QPixmap &rightBorder() const { return m_rightBorder; }
    const QPixmap &leftBottomCorner() const { return m_leftBottomCorner; }
    const QPixmap &bottomBorder() const { return m_bottomBorder; }
    const QPixmap &rightBottomCorner() const { return m_rightBottomCorner; }
    const QColor &backgroundColor() const { return m_backgroundColor; }

private:
    // Being const, the members can be set only in the constructor; a different look needs a new
    // object. Copying a QPixmap in shares its pixels.
    const QPixmap m_leftBorder;
    const QPixmap m_leftTopCorner;
    const QPixmap m_topBorder;
    const QPixmap m_rightTopCorner;
    const QPixmap m_rightBorder;
    const QPixmap m_leftBottomCorner;
    const QPixmap m_bottomBorder;
    const QPixmap m_rightBottomCorner;
    const QColor m_backgroundColor;
};
