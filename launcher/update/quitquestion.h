#pragma once

#include <QString>

class QWidget;

// The question put before the launcher quits because the installed client may not log in.
// The texts come translated in the asking window's own context.
struct QuitQuestion
{
    QString title;
    QString text;
    QString yes;
    QString no;
};

// Shows the question with the information icon and "yes" as the default. Only the two buttons
// leave it: neither Escape nor the close box answers. True when the user chose "yes".
bool askToQuit(QWidget *parent, const QuitQuestion &question);
