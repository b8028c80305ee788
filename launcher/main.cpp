#include "interfacelanguage.h"
#include "platform.h"
#include "install/installjournal.h"
#include "programlog.h"
#include "install/selfreplacement.h"
#include "startup.h"
#include "startupwarmup.h"

#include <QApplication>
#include <QDir>
#include <QTranslator>

int main(int argc, char *argv[])
{
    ProgramLog::install(QStringLiteral("TovaLogin"));
    Startup::setCurrentFolderToProgramFolder();
    // An installation killed half-way is undone before anything uses the folder.
    InstallJournal::recoverLeftover(QDir::currentPath());
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (SelfReplacement::completePending(QDir::currentPath(), arguments)) {
        tova::platform::exitProcess(0);
        return 0;
    }
    Startup::sendPendingCrashReports();
    Startup::applyArguments(arguments);

    QApplication app(argc, argv);
    const StartupWarmUp warmUp;
    QTranslator translator;
    Startup::installTranslator(app, translator, InterfaceLanguage::chosen());
    Startup::applyStyleSheet(app);
    const QString previousVersion = Startup::recordClientVersion();
    Startup::showFirstWindow(Startup::decideFirstWindow(previousVersion));
    return app.exec();
}
