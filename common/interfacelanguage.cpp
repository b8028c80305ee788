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

QString systemLanguage()
{
    switch (tova::platform::ansiCodePage()) {
    case 936:
        return QStringLiteral("zh_cn");
    case 950:
        return QStringLiteral("zh_tw");
    default:
        return QStringLiteral("en");
    }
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
