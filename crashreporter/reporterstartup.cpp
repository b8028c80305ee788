#include "reporterstartup.h"

#include "interfacelanguage.h"
#include "platform.h"

#include <QApplication>
#include <QTranslator>

namespace ReporterStartup {

QStringList arguments(int argc, const char *const argv[])
{
    QStringList result;
    for (const std::string &argument : tova::platform::programArguments(argc, argv))
        result << QString::fromStdString(argument);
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

// Qt asks the system for the wide form of the path, so any folder name comes through whole.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

} // namespace ReporterStartup
