#include "reporterstartup.h"

#include "platform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTranslator>

namespace ReporterStartup {

QStringList arguments(int argc, const char *const argv[])
{
    QStringList result;
    for (int i = 1; i < argc; ++i)
        result << QString::fromLatin1(argv[i]);
    return result;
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

QString interfaceLanguage()
{
    const QSettings settings(QDir::homePath() + QStringLiteral("/tova/OrraTova"),
                             QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("last_lang")).toString();
    return stored.isEmpty() ? systemLanguage() : stored;
}

void installTranslator(QApplication &app, QTranslator &translator, const QString &language)
{
    QString table;
    if (language == QLatin1String("zh_cn"))
        table = QStringLiteral(":/TovaCrashReporter/tovacrashreporter_zh.qm");
    else if (language == QLatin1String("zh_tw"))
        table = QStringLiteral(":/TovaCrashReporter/tovacrashreporter_zh_tw.qm");
    else
        return;
    (void)translator.load(table); // a table that fails to load leaves the English texts
    app.installTranslator(&translator);
}

QString reportingAccount(const QStringList &arguments, const QString &reportMailbox)
{
    return arguments.size() == 2 ? arguments.first() : reportMailbox;
}

QString programFolder()
{
    return QFileInfo(QString::fromLocal8Bit(tova::platform::programPath())).absolutePath();
}

} // namespace ReporterStartup
