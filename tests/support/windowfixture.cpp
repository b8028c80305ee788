/*
 * Builds a canned version reply for the window tests and tears down the parentless windows that a
 * test has left open.
 */
#include "windowfixture.h"

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace WindowFixture {

QByteArray mandatoryUpgradeReply()
{
    return R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)"
           R"("recommendVersion":"3.2.10","fileUrl":"http://files.example/setup.exe",)"
           R"("upgradeFileUrl":"http://files.example/upgrade.zip","fileSize":1})";
}

// Guarded: deleting one window may delete another that the list holds.
void closeTopLevelWindows()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->parentWidget())
            windows << window;
    }
    // A QPointer whose window has gone reads as null, and deleting null does nothing.
    qDeleteAll(windows);
}

} // namespace WindowFixture
