/*
 * Turns left-button presses in a window's top band into moves of that window: press records where
 * the frame was grabbed, and move and release reposition it by that offset until release ends the
 * drag.
 */
#include "chrome/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

WindowDrag::WindowDrag(QWidget *window, int bandLastRow)
    : m_window(window)
    , m_bandLastRow(bandLastRow)
{}

void WindowDrag::press(QMouseEvent *event)
{
    if (m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = event->position().y() <= m_bandLastRow;
    // Grabbing at (150, 110) a frame whose corner is at (100, 100) stores (50, 10); a pointer
    // later at (250, 210) then puts the corner at (200, 200).
    m_offset = event->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
    event->accept();
}

void WindowDrag::move(QMouseEvent *event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    m_window->move(event->globalPosition().toPoint() - m_offset);
    event->accept();
}

void WindowDrag::release(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_window->move(event->globalPosition().toPoint() - m_offset);
    m_dragging = false;
    m_offset = QPoint();
    event->accept();
}
