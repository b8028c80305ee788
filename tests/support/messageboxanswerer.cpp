/*
 * A 10 ms timer looks for a visible message box; it also fires inside the box's own event loop, so
 * a test blocked in exec() still gets its answer.
 */
#include "messageboxanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

MessageBoxAnswerer::MessageBoxAnswerer(const QString &buttonText)
    : m_buttonText(buttonText)
{
    connect(&m_poll, &QTimer::timeout, this, &MessageBoxAnswerer::lookForBox);
    m_poll.start(10);
}

void MessageBoxAnswerer::lookForBox()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->isVisible())
            return answer(box);
    }
}

void MessageBoxAnswerer::answer(QMessageBox *box)
{
    // Stopped first, so one object answers one box.
    m_poll.stop();
    ++m_asked;
    m_title = box->windowTitle();
    m_text = box->text();
    m_defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    const QWidget *owner = box->parentWidget();
    // A box without a parent counts as findable.
    m_ownerFindable = !owner || owner->window()->isVisible();
    QTest::keyClick(box, Qt::Key_Escape);
    m_survivedEscape = box->isVisible();
    const QList<QAbstractButton *> buttons = box->buttons();
    for (QAbstractButton *button : buttons) {
        // The texts must match exactly, including any '&' that marks a shortcut.
        if (button->text() == m_buttonText)
            return button->click();
    }
    box->done(-1); // no such button: let the test fail rather than hang
}
