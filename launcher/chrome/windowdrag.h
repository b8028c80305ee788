#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a frameless window by left-button presses on its own surface within a band at its top
// (rows 0 to bandLastRow). No clamping: the window may be dragged partly off the screen.
class WindowDrag final
{
public:
    WindowDrag(QWidget *window, int bandLastRow);

    void press(QMouseEvent *event);
    void move(QMouseEvent *event);
    void release(QMouseEvent *event);

private:
    QWidget *m_window;
    int m_bandLastRow;
    QPoint m_offset; // global press position minus the window frame's top-left corner
    bool m_dragging = false;
};
