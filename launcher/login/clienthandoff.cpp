#include "login/clienthandoff.h"

#include "constants.h"
#include "platform.h"

#include <QDir>

namespace ClientHandOff {

QString commandLine(const QString &userName, const QString &password, bool rememberPassword,
                    bool autoLogin)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); };
    return userName + QLatin1Char(' ') + password + QLatin1Char(' ') + flag(rememberPassword)
           + QLatin1Char(' ') + flag(autoLogin);
}

bool startClient(const QString &commandLine)
{
    const QString client = QDir::currentPath() + QLatin1Char('/') + Constants::clientFileName;
    return tova::platform::shellOpen(client.toLocal8Bit().toStdString(),
                                     commandLine.toLocal8Bit().toStdString(), std::string());
}

} // namespace ClientHandOff
