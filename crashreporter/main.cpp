/*
 * Runs the crash reporter in one of two ways: with the single argument for pending reports it
 * works through the outbox without a window, otherwise it shows the dialog. The log and the move
 * of former folders come first, so both ways start from the same state.
 */
#include "interfacelanguage.h"
#include "localstorefolders.h"
#include "pendingreportsender.h"
#include "platform.h"
#include "programlog.h"
#include "programversion.h"
#include "reportaccount.h"
#include "reporterstartup.h"
#include "tovacrashreporter.h"

#include <QApplication>
#include <QTranslator>

namespace {

// Without a window: the launcher starts this to send the reports the outbox still holds.
int sendPendingReports(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const PendingReportSender sender(ReportOutbox(),
                                     ReportAccount::load(ReporterStartup::programFolder()));
    // The count of delivered reports, or the -1 for a run already under way, does not reach the
    // exit code.
    sender.run();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // A version query is answered before the log is installed or folders are moved.
    if (ProgramVersion::answer("TovaCrashR", argc, argv))
        return 0;
    ProgramLog::install(QStringLiteral("TovaCrashR"));
    LocalStoreFolders::ofUser().moveFormerFolders();
    const QStringList arguments = ReporterStartup::arguments(argc, argv);
    // The whole list is compared, so the argument together with others opens the dialog.
    if (arguments == QStringList{PendingReportSender::argument()})
        return sendPendingReports(argc, argv);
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
