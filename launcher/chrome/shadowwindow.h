#pragma once

#include <QDialog>
#include <QRect>

class ShadowStyle;

// A frameless, translucent dialog that paints its own frame from a ShadowStyle: four corner
// and four edge images around a content area of one colour. The soft outer pixels of the
// images let the desktop show through, so the frame reads as a drop shadow.
class ShadowWindow : public QDialog
{
    Q_OBJECT

public:
    // Where the fill and each frame image go, in the window's own coordinates.
    struct BorderRects
    {
        QRect content;
        QRect left;
        QRect leftTop;
        QRect top;
        QRect rightTop;
        QRect right;
        QRect leftBottom;
        QRect bottom;
        QRect rightBottom;
    };

    explicit ShadowWindow(QWidget *parent);
    ~ShadowWindow() override;

    // Not owned. The rectangles follow at once, so a window that already has its final size
    // is ready before its first paint.
    void setShadowStyle(ShadowStyle *style);
    const BorderRects &borderRects() const { return m_rects; }

    // The right-hand corners take the size of the left-hand ones; both horizontal edges span
    // the width between the top corners.
    static BorderRects computeBorderRects(const QSize &size, const ShadowStyle &style);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void recalculateBorderRects();

    ShadowStyle *m_style = nullptr;
    BorderRects m_rects;
};
