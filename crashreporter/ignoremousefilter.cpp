/*
 * Returns true for button and key events, which keeps Qt from delivering them to the watched
 * object, and leaves other events to the base class.
 */
#include "ignoremousefilter.h"

#include <QEvent>

IgnoreMouseFilter::IgnoreMouseFilter(QObject *parent) : QObject(parent) {}

bool IgnoreMouseFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
