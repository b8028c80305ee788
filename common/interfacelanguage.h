#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

// Both programs show their texts in the language the client keeps as last_lang in the settings
// file they share, else in the system's language.
namespace InterfaceLanguage {

// Home folder + "/tova/OrraTova".
QString settingsFilePath();

// "zh_cn" for code page 936, "zh_tw" for 950, else "en".
QString systemLanguage();

// last_lang from the settings file, else the system language; never written back.
QString chosen();

// Installs tablePrefix + "_zh.qm" for exactly "zh_cn" or tablePrefix + "_zh_tw.qm" for exactly
// "zh_tw", even when it fails to load; any other language keeps the English source texts. The
// translator must outlive the application.
void installTranslator(QCoreApplication &app, QTranslator &translator, const QString &language,
                       const QString &tablePrefix);

} // namespace InterfaceLanguage
