#include "startup.h"

#include "constants.h"
#include "install/installjournal.h"
#include "install/selfreplacement.h"
#include "interfacelanguage.h"
#include "launcherstate.h"
#include "logcategories.h"
#include "platform.h"
#include "settingsstore.h"
#include "login/tovalogin.h"
#include "versiontext.h"
#include "welcome/welcomepage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

#include <optional>

namespace Startup {

namespace {

std::optional<tova::platform::FolderLock> installationLock;

void lockInstallation(const QString &folder)
{
    installationLock.emplace(folder.toUtf8().toStdString());
    LauncherState::holdsInstallLock = installationLock->isHeld();
}

} // namespace

void setCurrentFolderToProgramFolder()
{
    const std::string path = tova::platform::programPath();
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator == 0)
        return;
    tova::platform::setCurrentFolder(path.substr(0, separator));
}

bool takeInstallationLock(const QStringList &arguments)
{
    const QString folder = QDir::currentPath();
    lockInstallation(folder);
    if (!LauncherState::holdsInstallLock) {
        qCInfo(installLog, "Another launcher is installing into %s", qUtf8Printable(folder));
        return false;
    }
    // A journal that could not be finished keeps the folder as it is: a new launcher left
    // beside it may belong to the installation still to be undone.
    if (!InstallJournal::recoverLeftover(folder))
        return false;
    if (SelfReplacement::completePending(folder, arguments, [] { installationLock.reset(); }))
        return true;
    if (!installationLock) // the new launcher did not start after all
        lockInstallation(folder);
    return false;
}

void applyArguments(const QStringList &arguments)
{
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("Cancel"))
        LauncherState::autoSignInAllowed = false;
}

void installTranslator(QApplication &app, QTranslator &translator, const QString &language)
{
    InterfaceLanguage::installTranslator(app, translator, language,
                                         QStringLiteral(":/TovaLogin/tovalogin"));
}

void applyStyleSheet(QApplication &app)
{
    QFile file(QStringLiteral(":/TovaLogin/Resources/TovaLogin.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    app.setStyleSheet(QString::fromLatin1(bytes));
}

QString recordClientVersion()
{
    const QString lastVersionKey = QStringLiteral("lastversion");
    const QString previous = SettingsStore::readSetting(lastVersionKey);
    LauncherState::clientVersion = fileVersionText(Constants::clientFileName);
    qCInfo(startupLog, "%s %s, client %s %s (last seen %s)",
           qUtf8Printable(Constants::launcherFileName),
           qUtf8Printable(fileVersionText(Constants::launcherFileName)),
           qUtf8Printable(Constants::clientFileName), qUtf8Printable(LauncherState::clientVersion),
           previous.isEmpty() ? "never" : qUtf8Printable(previous));
    // Writing the settings syncs them to disk; an unchanged version is already there.
    if (previous != LauncherState::clientVersion)
        SettingsStore::writeSetting(lastVersionKey, LauncherState::clientVersion);
    return previous;
}

FirstWindow decideFirstWindow(const QString &previousVersion)
{
    if (previousVersion.isEmpty()
        || compareVersion(previousVersion, Constants::tourThresholdVersion) < 0)
        return FirstWindow::WelcomeTour;
    return FirstWindow::LoginWindow;
}

void showFirstWindow(FirstWindow first)
{
    QWidget *window = nullptr;
    qCInfo(startupLog, "First window: %s",
           first == FirstWindow::WelcomeTour ? "welcome tour" : "login window");
    if (first == FirstWindow::WelcomeTour)
        window = new WelcomePage(nullptr);
    else
        window = new TovaLogin(nullptr);
    window->show();
}

} // namespace Startup
