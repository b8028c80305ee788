#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QTranslator;

// The steps of the launcher's start-up, in the order main() runs them.
namespace Startup {

enum class FirstWindow { WelcomeTour, LoginWindow };

// Makes the launcher's own folder (the installation folder) the current folder; leaves it
// unchanged when the program path is unknown.
void setCurrentFolderToProgramFolder();

// Holding the installation folder's lock for this only: undoes an installation that a killed
// process left unfinished, removes spent deltas and puts a new launcher left pending in place.
// While another launcher holds the lock it is installing, and this one goes on to sign in
// without touching the folder. True when a new launcher was started and this process must end.
bool finishEarlierInstallation(const QStringList &arguments);

// "Cancel" as the first argument (exactly) keeps the preloaded account from signing in.
void applyArguments(const QStringList &arguments);

// Installs the launcher's table for "zh_cn" or "zh_tw" (even when it fails to load); any other
// language keeps the English source texts. The translator must outlive the application.
void installTranslator(QApplication &app, QTranslator &translator, const QString &language);

// Sets the built-in style sheet, taken as Latin-1 up to its first zero byte.
void applyStyleSheet(QApplication &app);

// Reads the previous lastversion, stores the installed client's version text in its place at
// once (it must reach the file before any immediate exit), and returns the previous one.
QString recordClientVersion();

// An empty previous version, or one numerically below the tour threshold, gets the tour.
FirstWindow decideFirstWindow(const QString &previousVersion);

// Creates the first window without parent and shows it. The tour deletes itself when closed;
// the login window lives until the process ends.
void showFirstWindow(FirstWindow first);

} // namespace Startup
