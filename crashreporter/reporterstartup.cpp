#include "reporterstartup.h"

#include "interfacelanguage.h"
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

void installTranslator(QApplication &app, QTranslator &translator, const QString &language)
{
    InterfaceLanguage::installTranslator(
        app, translator, language, QStringLiteral(":/TovaCrashReporter/tovacrashreporter"));
}

QString reportingAccount(const QStringList &arguments, const QString &reportMailbox)
{
    return arguments.size() == 2 ? arguments.first() : reportMailbox;
}

QString programFolder()
{
    return QFileInfo(QString::fromUtf8(tova::platform::programPath())).absolutePath();
}

} // namespace ReporterStartup
