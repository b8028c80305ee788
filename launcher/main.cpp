/*
 * Brings the launcher up and runs its event loop. A version query or an earlier installation that
 * finishes here ends the process before any QApplication exists. Otherwise the arguments,
 * translator and style sheet are applied before the first window is made.
 */
#include "constants.h"
#include "interfacelanguage.h"
#include "localstorefolders.h"
#include "platform.h"
#include "programlog.h"
#include "programversion.h"
#include "startup.h"
#include "startupwarmup.h"
#include "update/systemproxy.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>
#include <QUrl>

int main(int argc, char *argv[])
{
    if (ProgramVersion::answer("TovaLogin", argc, argv))
        return 0;
    ProgramLog::install(QStringLiteral("TovaLogin"));
    LocalStoreFolders::ofUser().moveFormerFolders();
    // Must precede finishEarlierInstallation(), which takes the current folder for the one to lock
    // and recover.
    Startup::setCurrentFolderToProgramFolder();
    QStringList arguments;
    for (const std::string &argument : tova::platform::programArguments(argc, argv))
        arguments << QString::fromStdString(argument);
    if (Startup::finishEarlierInstallation(arguments)) {
        tova::platform::exitProcess(0);
        return 0;
    }
    Startup::applyArguments(arguments);

    QApplication app(argc, argv);
    SystemProxy::prepare(QUrl(Constants::updateServerUrl()));
    const StartupWarmUp warmUp;
    QTranslator translator;
    Startup::installTranslator(app, translator, InterfaceLanguage::chosen());
    Startup::applyStyleSheet(app);
    // The version stored before this start, which the choice of window below depends on.
    const QString previousVersion = Startup::recordClientVersion();
    Startup::showFirstWindow(Startup::decideFirstWindow(previousVersion));
    return app.exec();
}
