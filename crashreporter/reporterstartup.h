#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QTranslator;

// The steps of the crash reporter's start-up, in the order main() runs them.
namespace ReporterStartup {

// The arguments after the program name, one byte per character.
QStringList arguments(int argc, const char *const argv[]);

// "zh_cn" for code page 936, "zh_tw" for 950, else "en".
QString systemLanguage();

// last_lang from the settings file shared with the launcher and the client, else the system
// language. The crash reporter never writes that file.
QString interfaceLanguage();

// Installs the table for exactly "zh_cn" or "zh_tw" (even when it fails to load); any other
// language keeps the English source texts. The translator must outlive the application.
void installTranslator(QApplication &app, QTranslator &translator, const QString &language);

// Where the report comes from: the first of exactly two arguments, else the report mailbox.
QString reportingAccount(const QStringList &arguments, const QString &reportMailbox);

// The folder of the running program, which holds deployment.ini.
QString programFolder();

} // namespace ReporterStartup
