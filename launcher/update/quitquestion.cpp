/*
 * Asks a yes-or-no question in a modal message box and returns the answer.
 */
#include "update/quitquestion.h"

#include <QMessageBox>
#include <QPushButton>

bool askToQuit(QWidget *parent, const QuitQuestion &question)
{
    QMessageBox box(QMessageBox::Information, question.title, question.text,
                    QMessageBox::NoButton, parent);
    // Both buttons have ActionRole, so Qt does not pick one as the escape button by its role.
    QPushButton *yes = box.addButton(question.yes, QMessageBox::ActionRole);
    box.addButton(question.no, QMessageBox::ActionRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(nullptr);
    box.exec();
    return box.clickedButton() == yes;
}
