#pragma once

#include "chrome/shadowwindow.h"
#include "chrome/windowdrag.h"

#include <QPointer>
#include <QString>

class CheckUpdate;
class InstallWorker;

namespace Ui { class TovaLogin; }

// The launcher's main window: preloads the last account, signs in through the update check and
// hands the account to the messaging client.
class TovaLogin final : public ShadowWindow
{
    Q_OBJECT

public:
    explicit TovaLogin(QWidget *parent);
    ~TovaLogin() override;

    // Trimmed and lowered; a name ending in the alias domain gets the primary mail domain.
    static QString normalisedUserName(const QString &typed);
    // The part after the first "@", or the whole name when it holds none.
    static QString mailDomain(const QString &userName);

    QString accountConfigPath() const;
    bool loadAccount(const QString &path);
    void startSignIn();
    // False when the client could not be started; the user has then been told and the
    // process is ending with status 1.
    bool startClient();

public slots:
    void signinClicked();
    void TextEditChanged(const QString &text);
    void rememberPassToggled(bool checked);
    void autoSigninToggled(bool checked);
    void Login(bool b);
    void handleDownloadFinished(bool upgradeMode, QString &packageFileName);
    void exitApplication();

private slots:
    void installationFinished(bool installed);
    void signInDeferred();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    // Escape and the system's close command: without its window the launcher could only
    // linger, so they end it like the title bar's close button.
    void reject() override;
    // The window bypasses the window manager, which therefore never activates it: without
    // this the Return and Enter shortcuts, which act on the active window, never fire.
    void showEvent(QShowEvent *event) override;

private:
    void setUpChrome();
    void setUpControls();
    void fitCheckBoxCaptions();
    void connectControls();
    void showAvatar(const QString &jid);
    void showMessage(const QString &text);

    Ui::TovaLogin *m_ui = nullptr;
    // The one check of this launcher; it also drives the prompt, the download and the failure
    // dialog, so a later sign-in must not replace it.
    QPointer<CheckUpdate> m_checkUpdate;
    InstallWorker *m_installWorker = nullptr;
    // Presses on the window's own surface down to the title bar's lower edge move the window.
    static constexpr int dragBandHeight = 59;
    WindowDrag m_drag{this, dragBandHeight};
};
