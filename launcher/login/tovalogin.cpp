#include "login/tovalogin.h"
#include "ui_tovalogin.h"

#include "login/accountconfig.h"
#include "chrome/shadowstyle.h"
#include "login/clienthandoff.h"
#include "constants.h"
#include "launcherstate.h"
#include "logcategories.h"
#include "platform.h"
#include "settingsstore.h"
#include "sharppixmap.h"
#include "update/checkupdate.h"
#include "install/installworker.h"
#include "install/packageinstaller.h"

#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShortcut>

namespace {

QPixmap image(const char *fileName)
{
    return tova::sharpPixmap(QStringLiteral(":/TovaLogin/images/") + QLatin1String(fileName));
}

} // namespace

TovaLogin::TovaLogin(QWidget *parent)
    : ShadowWindow(parent)
    , m_ui(new Ui::TovaLogin)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::X11BypassWindowManagerHint
                   | Qt::WindowStaysOnTopHint);
    setUpChrome();
    setUpControls();
    connectControls();
    // While the client runs it holds its marker; its account is then not offered again.
    if (!tova::platform::isMarkerHeld(Constants::clientFileName.toUtf8().toStdString()))
        loadAccount(accountConfigPath());
}

TovaLogin::~TovaLogin()
{
    delete m_ui;
}

void TovaLogin::setUpChrome()
{
    m_ui->widget->setBackground(image("title_background.png"));
    m_ui->widget->setGeometry(7, 7, width() - 14, m_ui->widget->height());
    auto style = new ShadowStyle(image("left_border.png"), image("left_top_conner.png"),
                                 image("top_border.png"), image("right_top_conner.png"),
                                 image("right_border.png"), image("left_bottom_conner.png"),
                                 image("bottom_border.png"), image("right_bottom_conner.png"),
                                 QColor(246, 250, 253, 255), this);
    setShadowStyle(style);
    const QPixmap icon = image("icon.png");
    m_ui->lb_icon->setPixmap(icon);
    m_ui->lb_icon->setGeometry(QRect(QPoint(10, 10), icon.deviceIndependentSize().toSize()));
}

void TovaLogin::setUpControls()
{
    m_ui->lb_picture->setFixedSize(96, 96);
    m_ui->lb_picture->setPixmap(image("avatar.png"));
    m_ui->ck_remember_pass->setText(tr("Remember password"));
    m_ui->ck_auto->setText(tr("Automatic login"));
    m_ui->pb_signin->setNormalImage(QStringLiteral(":/TovaLogin/images/login.png"));
    m_ui->pb_signin->setHoverImage(QStringLiteral(":/TovaLogin/images/login_hover.png"));
    m_ui->pb_signin->setPressedImage(QStringLiteral(":/TovaLogin/images/login_pressed.png"));
    m_ui->pb_signin->setText(tr("Login"), QRect());
    m_ui->ck_auto->setEnabled(false);
    m_ui->ck_remember_pass->setEnabled(false);
    m_ui->pb_signin->setEnabled(false);
    // The title bar's close button comes first in the widget tree; typing starts at the name.
    m_ui->le_username->setFocus();
}

// The form's row holds the short Chinese captions side by side; longer ones, as the English,
// get a row each at their full width, still aligned with the fields above.
void TovaLogin::fitCheckBoxCaptions()
{
    QCheckBox *remember = m_ui->ck_remember_pass;
    QCheckBox *automatic = m_ui->ck_auto;
    if (remember->x() + remember->sizeHint().width() <= automatic->x()
        && automatic->sizeHint().width() <= automatic->width())
        return;
    remember->resize(remember->sizeHint().width(), remember->height());
    automatic->setGeometry(remember->x(), remember->geometry().bottom() + 2,
                           automatic->sizeHint().width(), automatic->height());
}

void TovaLogin::connectControls()
{
    connect(m_ui->pb_signin, &ImageButton::buttonClicked, this, &TovaLogin::signinClicked);
    connect(m_ui->le_username, &QLineEdit::textChanged, this, &TovaLogin::TextEditChanged);
    connect(m_ui->le_password, &QLineEdit::textChanged, this, &TovaLogin::TextEditChanged);
    connect(m_ui->ck_remember_pass, &QCheckBox::toggled, this, &TovaLogin::rememberPassToggled);
    connect(m_ui->ck_auto, &QCheckBox::toggled, this, &TovaLogin::autoSigninToggled);
    for (const int key : {Qt::Key_Enter, Qt::Key_Return})
        new QShortcut(QKeySequence(key), this, this, &TovaLogin::signinClicked);
}

QString TovaLogin::normalisedUserName(const QString &typed)
{
    QString name = typed.trimmed().toLower();
    const QString alias = Constants::aliasDomain();
    if (!alias.isEmpty() && name.endsWith(alias))
        name = name.left(name.size() - alias.size()) + Constants::primaryMailDomain();
    return name;
}

QString TovaLogin::mailDomain(const QString &userName)
{
    const qsizetype at = userName.indexOf(QLatin1Char('@'));
    return at < 0 ? userName : userName.mid(at + 1);
}

QString TovaLogin::accountConfigPath() const
{
    const QString userName = SettingsStore::readUserName();
    if (userName.isEmpty())
        return QString();
    return QDir::homePath() + QStringLiteral("/tova/accounts/") + userName
           + QStringLiteral("/config.xml");
}

bool TovaLogin::loadAccount(const QString &path)
{
    AccountConfig account(path);
    if (!account.load())
        return false;
    m_ui->le_username->setText(account.jid());
    showAvatar(account.jid());
    if (account.autoLogin()) {
        // The password goes first: its text enables the boxes that are checked next.
        m_ui->le_password->setText(account.password());
        m_ui->ck_remember_pass->setChecked(true);
        m_ui->ck_auto->setChecked(true);
        if (LauncherState::autoSignInAllowed)
            startSignIn();
    } else if (account.rememberPassword()) {
        m_ui->le_password->setText(account.password());
        m_ui->ck_remember_pass->setChecked(true);
    }
    return true;
}

void TovaLogin::showAvatar(const QString &jid)
{
    const QPixmap avatar(AccountConfig::avatarPath(jid));
    if (!avatar.isNull())
        m_ui->lb_picture->setPixmap(avatar);
}

void TovaLogin::TextEditChanged(const QString &)
{
    const bool ok = !m_ui->le_username->text().trimmed().isEmpty()
                    && !m_ui->le_password->text().isEmpty();
    m_ui->ck_auto->setEnabled(ok);
    m_ui->ck_remember_pass->setEnabled(ok);
    m_ui->pb_signin->setEnabled(ok);
    if (!ok) {
        m_ui->ck_remember_pass->setChecked(false);
        m_ui->ck_auto->setChecked(false);
    }
}

void TovaLogin::rememberPassToggled(bool checked)
{
    if (!checked)
        m_ui->ck_auto->setChecked(false);
}

void TovaLogin::autoSigninToggled(bool checked)
{
    if (checked)
        m_ui->ck_remember_pass->setChecked(true);
}

void TovaLogin::signinClicked()
{
    // The Enter and Return shortcuts arrive here whatever the button's state.
    if (!m_ui->pb_signin->isEnabled())
        return;
    m_ui->le_username->setText(normalisedUserName(m_ui->le_username->text()));
    if (m_ui->le_username->text().isEmpty()) {
        showMessage(tr("Need Username"));
        return;
    }
    if (m_ui->le_password->text().isEmpty()) {
        showMessage(tr("Need Password"));
        return;
    }
    SettingsStore::writeUserName(m_ui->le_username->text());
    startSignIn();
}

void TovaLogin::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::Information, tr("Error"), text, QMessageBox::Ok, this);
    box.exec();
}

void TovaLogin::startSignIn()
{
    hide();
    if (m_checkUpdate)
        return; // the automatic sign-in's check is still running
    m_checkUpdate = new CheckUpdate(mailDomain(m_ui->le_username->text()), true, this);
    connect(m_checkUpdate, &CheckUpdate::checkFinish, this, &TovaLogin::Login);
    connect(m_checkUpdate, &CheckUpdate::updatesDownloaded, this,
            &TovaLogin::handleDownloadFinished);
    connect(m_checkUpdate, &CheckUpdate::installDeferred, this, &TovaLogin::signInDeferred);
    connect(m_checkUpdate, &CheckUpdate::installerStarted, this, [this] {
        m_checkUpdate->deleteLater();
        exitApplication();
    });
}

// Nothing was installed and the user was told why: the window comes back for the next try.
void TovaLogin::signInDeferred()
{
    if (m_checkUpdate)
        m_checkUpdate->deleteLater();
    show();
}

void TovaLogin::Login(bool b)
{
    if (b)
        return;
    if (m_checkUpdate)
        m_checkUpdate->deleteLater();
    if (startClient())
        exitApplication();
}

bool TovaLogin::startClient()
{
    const QString commandLine = ClientHandOff::commandLine(
        m_ui->le_username->text(), m_ui->le_password->text(),
        m_ui->ck_remember_pass->isChecked(), m_ui->ck_auto->isChecked());
    // The password is never logged, not even its length.
    qCInfo(loginLog, "Starting %s for %s, password withheld, remember %d, automatic %d",
           qUtf8Printable(Constants::clientFileName), qUtf8Printable(m_ui->le_username->text()),
           int(m_ui->ck_remember_pass->isChecked()), int(m_ui->ck_auto->isChecked()));
    if (ClientHandOff::startClient(commandLine))
        return true;
    qCWarning(loginLog, "%s could not be started", qUtf8Printable(Constants::clientFileName));
    // Ending silently would leave the user with no client and no clue. This window is a hidden
    // tool window by now: a box it owned would have no taskbar button and could sit unseen
    // behind other windows, so only a visible status window owns it.
    const QString client = QDir::current().absoluteFilePath(Constants::clientFileName);
    QWidget *owner = m_checkUpdate && m_checkUpdate->isVisible() ? m_checkUpdate.data()
                                                                  : nullptr;
    QMessageBox::critical(owner, tr("Error"),
                          tr("Cannot start %1").arg(QDir::toNativeSeparators(client)));
    tova::platform::exitProcess(1);
    return false;
}

// A full installer arrives here only for a folder the user can write (the update dialog starts
// one that needs the administrator itself). An upgrade package is installed on a thread of its
// own while the update dialog shows its progress.
void TovaLogin::handleDownloadFinished(bool upgradeMode, QString &packageFileName)
{
    if (!upgradeMode) {
        PackageInstaller().runInstaller(packageFileName);
    } else if (PackageInstaller::packageFormat(packageFileName)
               != PackageInstaller::Format::Unknown) {
        if (m_installWorker)
            return; // one installation at a time
        m_installWorker = new InstallWorker(QDir::tempPath(), QDir::currentPath(), this);
        if (m_checkUpdate) {
            connect(m_installWorker, &InstallWorker::progress, m_checkUpdate,
                    &CheckUpdate::showInstallProgress);
            m_checkUpdate->showInstallProgress(0, 0);
        }
        connect(m_installWorker, &InstallWorker::finished, this,
                &TovaLogin::installationFinished);
        m_installWorker->start(packageFileName,
                               m_checkUpdate ? m_checkUpdate->upgradeVersion() : QString());
        return;
    }
    if (m_checkUpdate)
        m_checkUpdate->deleteLater();
    exitApplication();
}

void TovaLogin::installationFinished(bool installed)
{
    m_installWorker->deleteLater();
    m_installWorker = nullptr;
    if (m_checkUpdate)
        m_checkUpdate->installFinished();
    if (!installed) {
        qCWarning(installLog, "Installation failed");
        // The failure dialog takes over; the launcher keeps running.
        if (m_checkUpdate)
            m_checkUpdate->showUpdateFailed();
        return;
    }
    if (!startClient())
        return;
    if (m_checkUpdate)
        m_checkUpdate->deleteLater();
    exitApplication();
}

void TovaLogin::exitApplication()
{
    tova::platform::exitProcess(0);
}

void TovaLogin::reject()
{
    if (m_installWorker)
        return; // an installation ends committed or rolled back, never cut off
    exitApplication();
}

void TovaLogin::showEvent(QShowEvent *event)
{
    fitCheckBoxCaptions(); // once the style sheet has sized them
    ShadowWindow::showEvent(event);
    activateWindow();
}

void TovaLogin::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(event);
}

void TovaLogin::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(event);
}

void TovaLogin::mouseReleaseEvent(QMouseEvent *event)
{
    m_drag.release(event);
}
