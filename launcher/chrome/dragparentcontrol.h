#pragma once

#include <QLabel>
#include <QPoint>

// A label that moves its parent widget while the user drags it with the left mouse button,
// the title bar of a window that has no system frame.
class DragParentControl : public QLabel
{
public:
    explicit DragParentControl(QWidget *parent);
    ~DragParentControl() override;

    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }

    // Where the parent goes when the pointer has moved from pressGlobalPos to globalPos; the
    // parent never goes above or left of the origin, and has no bound on the other sides.
    static QPoint dragTarget(const QPoint &startParentPos, const QPoint &pressGlobalPos,
                             const QPoint &globalPos);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void moveParentTo(const QPoint &globalPos);

    bool m_dragging = false;
    bool m_dragEnabled = true;
    QPoint m_pressGlobalPos;
    QPoint m_startParentPos;
};
