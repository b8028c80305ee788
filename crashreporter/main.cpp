#include "interfacelanguage.h"
#include "platform.h"
#include "programlog.h"
#include "reportaccount.h"
#include "reporterstartup.h"
#include "tovacrashreporter.h"

#include <QApplication>
#include <QTranslator>

int main(int argc, char *argv[])
{
    ProgramLog::install(QStringLiteral("TovaCrashR"));
    const QStringList arguments = ReporterStartup::arguments(argc, argv);
    QApplication app(argc, argv);
    QTranslator translator;
    ReporterStartup::installTranslator(app, translator, InterfaceLanguage::chosen());
    const ReportAccount reportAccount = ReportAccount::load(ReporterStartup::programFolder());

    TovaCrashReporter dialog(&app, ReporterStartup::reportingAccount(arguments,
                                                                     reportAccount.mailbox),
                             reportAccount);
    dialog.show();
    // Ends at once, without waiting for a mail worker that may still be trying.
    tova::platform::exitProcess(app.exec());
    return 0;
}
