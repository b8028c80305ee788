/*
 * Paints a dialog's frame from eight images around a filled centre. Setting a style or resizing
 * the window recomputes the rectangles in m_rects, and paintEvent() only reads them. The style is
 * kept as a plain pointer, so it must stay alive while the window can still resize or paint.
 */
#include "chrome/shadowwindow.h"

#include "chrome/shadowstyle.h"

#include <QPaintEvent>
#include <QPainter>

#include <array>
#include <utility>

ShadowWindow::ShadowWindow(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    // Without this the window would be opaque, and the see-through pixels of the images could not
    // show the desktop.
    setAttribute(Qt::WA_TranslucentBackground, true);
}

ShadowWindow::~ShadowWindow() = default;

void ShadowWindow::setShadowStyle(ShadowStyle *style)
{
    m_style = style;
    recalculateBorderRects();
}

ShadowWindow::BorderRects ShadowWindow::computeBorderRects(const QSize &size,
                                                           const ShadowStyle &style)
{
    // Logical sizes: at a display scale above 1 the images carry more pixels than they cover.
    const auto logical = [](const QPixmap &pixmap) {
        // A 20 x 20 pixel image with a device pixel ratio of 2 counts as 10 x 10 here.
        return pixmap.deviceIndependentSize().toSize();
    };
    const int w = size.width();
    const int h = size.height();
    const int topCornerW = logical(style.leftTopCorner()).width();
    const int topCornerH = logical(style.leftTopCorner()).height();
    const QSize bottomCorner = logical(style.leftBottomCorner());
    // For a 400 x 300 window with 10 x 10 corners and edges 8 thick, the middle is 380 x 280 and
    // the content is 384 x 284 at (8, 8).
    const int midW = w - 2 * topCornerW;
    const int midH = h - topCornerH - bottomCorner.height();
    const int leftW = logical(style.leftBorder()).width();
    const int rightW = logical(style.rightBorder()).width();
    const int topH = logical(style.topBorder()).height();
    const int bottomH = logical(style.bottomBorder()).height();

    BorderRects r;
    r.content = QRect(leftW, topH, w - leftW - rightW, h - topH - bottomH);
    r.left = QRect(0, topCornerH, leftW, midH);
    r.leftTop = QRect(0, 0, topCornerW, topCornerH);
    r.top = QRect(topCornerW, 0, midW, topH);
    r.rightTop = QRect(topCornerW + midW, 0, topCornerW, topCornerH);
    r.right = QRect(w - rightW, topCornerH, rightW, midH);
    r.leftBottom = QRect(QPoint(0, topCornerH + midH), bottomCorner);
    r.bottom = QRect(topCornerW, h - bottomH, midW, bottomH);
    // The top corner's width sets x, so this piece meets the window's right edge when the top and
    // bottom corners are equally wide.
    r.rightBottom = QRect(QPoint(w - topCornerW, h - bottomCorner.height()), bottomCorner);
    return r;
}

void ShadowWindow::recalculateBorderRects()
{
    // Without a style or an area the previous rectangles stay; setShadowStyle() or the next resize
    // computes them.
    if (!m_style || width() == 0 || height() == 0)
        return;
    m_rects = computeBorderRects(size(), *m_style);
}

void ShadowWindow::resizeEvent(QResizeEvent *)
{
    recalculateBorderRects();
}

void ShadowWindow::paintEvent(QPaintEvent *event)
{
    // A window without a style paints nothing and stays fully transparent.
    if (!m_style)
        return;
    QPainter painter(this);
    const QRect exposed = event->rect();
    painter.fillRect(exposed.intersected(m_rects.content), m_style->backgroundColor());

    // The fill reaches two pixels into each corner square; the corners come later and cover it.
    const std::array<std::pair<const QRect &, const QPixmap &>, 8> pieces{{
        {m_rects.left, m_style->leftBorder()},
        {m_rects.leftTop, m_style->leftTopCorner()},
        {m_rects.top, m_style->topBorder()},
        {m_rects.rightTop, m_style->rightTopCorner()},
        {m_rects.right, m_style->rightBorder()},
        {m_rects.leftBottom, m_style->leftBottomCorner()},
        {m_rects.bottom, m_style->bottomBorder()},
        {m_rects.rightBottom, m_style->rightBottomCorner()},
    }};
    for (const auto &[rect, pixmap] : pieces) {
        // Pieces outside the exposed area are skipped. One that is partly exposed is drawn with
        // its full rectangle, which keeps its scaling the same, and Qt clips the rest.
        if (rect.intersects(exposed))
            painter.drawPixmap(rect, pixmap);
    }
}
