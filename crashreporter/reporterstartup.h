#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QTranslator;

// The steps of the crash reporter's start-up, in the order main() runs them.
namespace ReporterStartup {

// The arguments after the program name: on Windows from the wide command line, so that every
// character comes through; elsewhere argv in the locale's encoding (UTF-8).
QStringList arguments(int argc, const char *const argv[]);

// Installs the table for exactly "zh_cn" or "zh_tw" (even when it fails to load); any other
// language keeps the English source texts. The translator must outlive the application.
void installTranslator(QApplication &app, QTranslator &translator, const QString &language);

// Where the report comes from: the first of exactly two arguments, else the report mailbox.
QString reportingAccount(const QStringList &arguments, const QString &reportMailbox);

// The folder of the running program, which holds deployment.ini. Needs the application object.
QString programFolder();

} // namespace ReporterStartup
