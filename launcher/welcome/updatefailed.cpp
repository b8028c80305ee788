/*
 * Shows a small fixed-size dialog whose two public modes differ only in title and text; both go
 * through showMode, which also ties the button to download(). Escape and the close box meet in
 * closeEvent, where LauncherState::canLoginWithoutUpgrade decides between reporting
 * closeSelf(false) and asking whether to quit.
 */
#include "welcome/updatefailed.h"
#include "ui_updatefailed.h"

#include "launcherstate.h"
#include "platform.h"
#include "sharppixmap.h"
#include "update/quitquestion.h"

#include <QCloseEvent>
#include <QMovie>
#include <QPushButton>

UpdateFailed::UpdateFailed(QWidget *parent)
    // Qt 6 shows a close box only when asked for it explicitly.
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ui(new Ui::FormUpdateFailed)
{
    m_ui->setupUi(this);
    setFixedSize(400, 120);
    const QString markImage = tova::sharpImagePath(QStringLiteral(":/TovaLogin/images/mark.png"));
    // The dialog is the movie's parent and deletes it; the label does not take ownership.
    auto *mark = new QMovie(markImage, QByteArray(), this);
    m_ui->lb_icon->setMovie(mark);
    m_ui->lb_icon->setAccessibleName(tr("Warning"));
    mark->start();
}

UpdateFailed::~UpdateFailed()
{
    delete m_ui;
}

void UpdateFailed::showUpgradeFailed()
{
    showMode(tr("Upgrade fails"),
             tr("Automatic upgrade fails,click manually download, after the completion of the "
                "closed Tova for installation"));
}

void UpdateFailed::showDownloadFailed()
{
    showMode(tr("Download failed"), tr("Download failed, please turn to the browser to download"));
}

void UpdateFailed::showMode(const QString &title, const QString &text)
{
    show();
    setWindowTitle(title);
    m_ui->lb_text->setText(text);
    m_ui->pb_download->setText(tr("download Tova"));
    // Unique, so that a second mode call cannot double every download().
    connect(m_ui->pb_download, &QPushButton::clicked, this, &UpdateFailed::download,
            Qt::UniqueConnection);
}

// QDialog's own closeEvent must not be called from here: it calls reject() on a visible dialog,
// which leads back to close().
void UpdateFailed::closeEvent(QCloseEvent *event)
{
    if (LauncherState::canLoginWithoutUpgrade) {
        // The event stays accepted, so the dialog closes once this returns.
        emit closeSelf(false);
        return;
    }
    if (confirmQuit()) {
        tova::platform::exitProcess(0);
        // Reached only when an exit interceptor is installed; the return keeps the event from
        // being ignored below.
        return;
    }
    // After a "no" the dialog stays open, since closing it would leave the user without the
    // download button.
    event->ignore();
}

// Escape would only hide the dialog and leave the launcher running unseen: it asks like the
// close box instead.
void UpdateFailed::reject()
{
    close();
}

bool UpdateFailed::confirmQuit()
{
    return askToQuit(this, {tr("Warning"),
                            tr("The current version is too low, you want to upgrade to log in, "
                               "after upgrade to establish exit?"),
                            tr("&Yes"), tr("&No")});
}
