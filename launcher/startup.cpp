/*
 * Supplies the steps that main() runs in turn, from choosing the working folder to showing the
 * first window. They hand results on partly through shared state: the process's current folder
 * names the installation to settle, LauncherState carries the sign-in permission and the client's
 * version, and the settings file remembers that version for the next start.
 */
#include "startup.h"

#include "constants.h"
#include "install/installjournal.h"
#include "install/packageinstaller.h"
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

void setCurrentFolderToProgramFolder()
{
    const std::string path = tova::platform::programPath();
    const std::size_t separator = path.find_last_of("\\/");
    // Without a separator, or with the only one at the very start, no folder name is left and the
    // current folder stays. Otherwise the path is cut before its last separator: "C:\App\x.exe"
    // has it at index 6 and gives "C:\App".
    if (separator == std::string::npos || separator == 0)
        return;
    tova::platform::setCurrentFolder(path.substr(0, separator));
}

bool finishEarlierInstallation(const QStringList &arguments)
{
    const QString folder = QDir::currentPath();
    // Optional so that the callback given to completePending() can release the lock early; on the
    // other ways out its destructor does.
    std::optional<tova::platform::FolderLock> lock(std::in_place, folder.toUtf8().toStdString());
    if (!lock->isHeld()) {
        qCInfo(installLog,
               lock->isTaken() ? "Another launcher is installing into %s"
                               : "%s cannot be locked: this user installs nothing there",
               qUtf8Printable(folder));
        // False lets main() carry on as the running launcher, so a folder that cannot be locked
        // does not prevent the start.
        return false;
    }
    PackageInstaller().discardSpentDeltas();
    // A journal that could not be finished keeps the folder as it is: a new launcher left
    // beside it may belong to the installation still to be undone.
    if (!InstallJournal::recoverLeftover(folder))
        return false;
    // The new launcher takes the lock for its own start.
    return SelfReplacement::completePending(folder, arguments, [&lock] { lock.reset(); });
}

void applyArguments(const QStringList &arguments)
{
    // Only the first argument counts, and its case matters: "cancel", or "Cancel" in a later
    // place, leaves the permission as it was.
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
    // The sheet ends at its first zero byte; anything after that is not passed to Qt.
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    app.setStyleSheet(QString::fromLatin1(bytes));
}

QString recordClientVersion()
{
    const QString lastVersionKey = QStringLiteral("lastversion");
    // Has to be read before the write below replaces it, since the caller needs the earlier
    // version. If both versions are empty nothing is written, and the next start again counts as
    // the first.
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
    // An empty version means none was recorded, and is settled before compareVersion() sees it. A
    // version equal to the threshold compares as 0 and gets the login window.
    if (previousVersion.isEmpty()
        || compareVersion(previousVersion, Constants::tourThresholdVersion) < 0)
        return FirstWindow::WelcomeTour;
    return FirstWindow::LoginWindow;
}

void showFirstWindow(FirstWindow first)
{
    // Made on the heap without a parent because it must outlive this call: the event loop starts
    // only after it returns. No pointer is kept here, so nothing in this function deletes the
    // window.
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
