#pragma once

#include <QDialog>

class QCloseEvent;

namespace Ui {
class FormUpdateFailed;
}

// Tells the user that the automatic update failed and offers "download Tova". Two modes, each
// set once per dialog by the update check, which decides what a click does:
// - showUpgradeFailed(): fetching or installing the upgrade package failed;
// - showDownloadFailed(): fetching the full installer failed as well.
// download() reports the button's click. Closing emits closeSelf(false) when the installed
// client may still log in; otherwise it asks whether to quit the launcher.
class UpdateFailed final : public QDialog
{
    Q_OBJECT

public:
    explicit UpdateFailed(QWidget *parent = nullptr);
    ~UpdateFailed() override;

    void showUpgradeFailed();
    void showDownloadFailed();

signals:
    void download();
    void closeSelf(bool);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void showMode(const QString &title, const QString &text);
    bool confirmQuit();

    Ui::FormUpdateFailed *m_ui;
};
