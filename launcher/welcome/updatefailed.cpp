#include "welcome/updatefailed.h"
#include "ui_updatefailed.h"

#include "launcherstate.h"
#include "platform.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>

UpdateFailed::UpdateFailed(QWidget *parent)
    // Qt 6 shows a close box only when asked for it explicitly.
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_ui(new Ui::FormUpdateFailed)
{
    m_ui->setupUi(this);
    setFixedSize(400, 120);
    auto *mark = new QMovie(QStringLiteral(":/TovaLogin/images/mark.png"), QByteArray(), this);
    m_ui->lb_icon->setMovie(mark);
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

void UpdateFailed::closeEvent(QCloseEvent *event)
{
    if (LauncherState::canLoginWithoutUpgrade) {
        emit closeSelf(false);
        return;
    }
    if (confirmQuit()) {
        tova::platform::exitProcess(0);
        return;
    }
    event->ignore();
}

// Only the two buttons leave the question: neither Escape nor the close box answers it.
bool UpdateFailed::confirmQuit()
{
    QMessageBox box(QMessageBox::Information, tr("Warning"),
                    tr("The current version is too low, you want to upgrade to log in, after "
                       "upgrade to establish exit?"),
                    QMessageBox::NoButton, this);
    QPushButton *yes = box.addButton(tr("&Yes"), QMessageBox::ActionRole);
    box.addButton(tr("&No"), QMessageBox::ActionRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(nullptr);
    box.exec();
    return box.clickedButton() == yes;
}
