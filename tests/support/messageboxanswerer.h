#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QMessageBox;

// Plays the user in front of the next modal message box: from inside the box's own event loop
// it records what the box asks, tries Escape, and clicks the button with the given text.
class MessageBoxAnswerer final : public QObject
{
    Q_OBJECT

public:
    explicit MessageBoxAnswerer(const QString &buttonText);

    int asked() const { return m_asked; }
    QString title() const { return m_title; }
    QString text() const { return m_text; }
    QString defaultButton() const { return m_defaultButton; }
    bool survivedEscape() const { return m_survivedEscape; }
    // The box stood on its own or was owned by a visible window: a box owned by a hidden
    // window gets no taskbar button and may sit unseen behind others.
    bool ownerFindable() const { return m_ownerFindable; }

private:
    void lookForBox();
    void answer(QMessageBox *box);

    QString m_buttonText;
    QTimer m_poll;
    int m_asked = 0;
    QString m_title;
    QString m_text;
    QString m_defaultButton;
    bool m_survivedEscape = false;
    bool m_ownerFindable = false;
};
