#include "interfacelanguage.h"

#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTranslator>

namespace InterfaceLanguage {

QString settingsFilePath()
{
    return QDir::homePath() + QStringLiteral("/tova/OrraTova");
}

namespace {

// Windows language ids: the primary language in the low ten bits, the region above them.
constexpr std::uint16_t chineseLanguage = 0x04;
constexpr unsigned utf8CodePage = 65001;

QString languageOfChineseRegion(std::uint16_t region)
{
    switch (region) {
    case 0x00: // simplified script, any region
    case 0x02: // China
    case 0x04: // Singapore
        return QStringLiteral("zh_cn");
    case 0x01: // Taiwan
    case 0x03: // Hong Kong
    case 0x05: // Macao
    case 0x1f: // traditional script, any region
        return QStringLiteral("zh_tw");
    default:
        return QStringLiteral("en");
    }
}

} // namespace

QString languageFor(unsigned codePage, std::uint16_t interfaceLanguage)
{
    if (codePage == 936)
        return QStringLiteral("zh_cn");
    if (codePage == 950)
        return QStringLiteral("zh_tw");
    // With UTF-8 as its code page a Chinese desk looks like any other; its user's language tells.
    if (codePage == utf8CodePage && (interfaceLanguage & 0x3ff) == chineseLanguage)
        return languageOfChineseRegion(interfaceLanguage >> 10);
    return QStringLiteral("en");
}

QString systemLanguage()
{
    return languageFor(tova::platform::ansiCodePage(), tova::platform::userInterfaceLanguage());
}

QString chosen()
{
    const QString stored = QSettings(settingsFilePath(), QSettings::IniFormat)
                               .value(QStringLiteral("last_lang"))
                               .toString();
    return stored.isEmpty() ? systemLanguage() : stored;
}

void installTranslator(QCoreApplication &app, QTranslator &translator, const QString &language,
                       const QString &tablePrefix)
{
    QString table;
    if (language == QLatin1String("zh_cn"))
        table = tablePrefix + QStringLiteral("_zh.qm");
    else if (language == QLatin1String("zh_tw"))
        table = tablePrefix + QStringLiteral("_zh_tw.qm");
    else
        return;
    (void)translator.load(table); // a table that fails to load leaves the English texts
    app.installTranslator(&translator);
}

} // namespace InterfaceLanguage
