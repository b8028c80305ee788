#include "login/clienthandoff.h"

#include "constants.h"
#include "platform.h"
#include "reportoutbox.h"

#include <QDir>

namespace ClientHandOff {

namespace {

void sendPendingCrashReports()
{
    if (!ReportOutbox().holdsReport())
        return;
    const QString reporter = QDir::currentPath() + QLatin1Char('/')
                             + Constants::crashReporterFileName;
    tova::platform::shellOpen(reporter.toUtf8().toStdString(), "--send-pending",
                              std::string(), tova::platform::WindowMode::Hidden);
}

} // namespace

QString commandLine(const QString &userName, const QString &password, bool rememberPassword,
                    bool autoLogin)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    return userName + QLatin1Char(' ') + password + QLatin1Char(' ') + flag(rememberPassword)
           + QLatin1Char(' ') + flag(autoLogin);
}

// The client reads its command line in the system's 8-bit code page, so the line is handed over
// as that code page shows it, a character it lacks in its replacement form; the path of the
// client, though, is any path.
bool startClient(const QString &commandLine)
{
    const QString client = QDir::currentPath() + QLatin1Char('/') + Constants::clientFileName;
    const QString inCodePage = QString::fromLocal8Bit(commandLine.toLocal8Bit());
    if (!tova::platform::shellOpen(client.toUtf8().toStdString(),
                                   inCodePage.toUtf8().toStdString(), std::string()))
        return false;
    sendPendingCrashReports();
    return true;
}

} // namespace ClientHandOff
