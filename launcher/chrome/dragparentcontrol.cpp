/*
 * Moves the parent widget by the distance the pointer has travelled since the left button went
 * down. The press records where the pointer and the parent were, each move and the final release
 * place the parent from that pair, and the release clears it.
 */
#include "chrome/dragparentcontrol.h"

#include <QMouseEvent>

DragParentControl::DragParentControl(QWidget *parent)
    : QLabel(parent)
{}

DragParentControl::~DragParentControl() = default;

QPoint DragParentControl::dragTarget(const QPoint &startParentPos, const QPoint &pressGlobalPos,
                                     const QPoint &globalPos)
{
    // With the parent at (100, 50) and a press at (120, 60), a pointer at (10, 70) gives (-10,
    // 60), held to (0, 60).
    const QPoint target = startParentPos + (globalPos - pressGlobalPos);
    return QPoint(qMax(target.x(), 0), qMax(target.y(), 0));
}

void DragParentControl::mousePressEvent(QMouseEvent *event)
{
    if (m_dragging || event->button() != Qt::LeftButton || !m_dragEnabled)
        return;
    m_dragging = true;
    // Global coordinates, because this label travels with its parent and local ones would shift
    // under the pointer.
    m_pressGlobalPos = event->globalPosition().toPoint();
    m_startParentPos = parentWidget() ? parentWidget()->geometry().topLeft() : QPoint();
    event->accept();
}

void DragParentControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragging || !m_dragEnabled)
        return;
    moveParentTo(event->globalPosition().toPoint());
    event->accept();
}

// Releasing another button while the left one is held leaves the drag going.
void DragParentControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (m_dragging && m_dragEnabled)
        moveParentTo(event->globalPosition().toPoint());
    // Cleared even if dragging was disabled midway; left set, it would make mousePressEvent()
    // ignore the next press.
    m_dragging = false;
    m_pressGlobalPos = QPoint();
    m_startParentPos = QPoint();
    event->accept();
}

void DragParentControl::moveParentTo(const QPoint &globalPos)
{
    if (QWidget *parent = parentWidget())
        parent->move(dragTarget(m_startParentPos, m_pressGlobalPos, globalPos));
}
