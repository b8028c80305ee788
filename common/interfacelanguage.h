#pragma once

#include <QString>

#include <cstdint>

class QCoreApplication;
class QTranslator;

// Both programs show their texts in the language the client keeps as last_lang in the settings
// file they share, else in the system's language.
namespace InterfaceLanguage {

// Home folder + "/tova/OrraTova".
QString settingsFilePath();

// The language of a system from its ANSI code page: "zh_cn" for 936, "zh_tw" for 950. Where
// the code page is UTF-8 (65001), from the user's interface language, a Windows language id:
// "zh_cn" for Chinese of China and Singapore (and simplified Chinese of no region), "zh_tw" for
// Chinese of Taiwan, Hong Kong and Macao (and traditional Chinese of no region). "en" for
// anything else.
QString languageFor(unsigned codePage, std::uint16_t interfaceLanguage);

// languageFor this system.
QString systemLanguage();

// last_lang from the settings file, else the system language; never written back.
QString chosen();

// Installs tablePrefix + "_zh.qm" for exactly "zh_cn" or tablePrefix + "_zh_tw.qm" for exactly
// "zh_tw", even when it fails to load; any other language keeps the English source texts. The
// translator must outlive the application.
void installTranslator(QCoreApplication &app, QTranslator &translator, const QString &language,
                       const QString &tablePrefix);

} // namespace InterfaceLanguage
