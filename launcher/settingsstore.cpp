#include "settingsstore.h"

#include "constants.h"
#include "sharedsettingsfile.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

const QString userNameKey = QStringLiteral("username");


QString launcherKeyPath()
{
#ifdef Q_OS_WIN
    return Constants::launcherRegistryKey;
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/TovaLogin/TovaLogin.conf");
#endif
}

QSettings::Format launcherKeyFormat()
{
#ifdef Q_OS_WIN
    return QSettings::NativeFormat;
#else
    return QSettings::IniFormat;
#endif
}

} // namespace

namespace SettingsStore {

QString readSetting(const QString &key)
{
    return QSettings(Constants::settingsFilePath(), QSettings::IniFormat).value(key).toString();
}

void writeSetting(const QString &key, const QString &value)
{
    (void)SharedSettingsFile::write(Constants::settingsFilePath(), key, value);
}

QString readUserName()
{
    return QSettings(launcherKeyPath(), launcherKeyFormat()).value(userNameKey).toString();
}

void writeUserName(const QString &userName)
{
    QSettings(launcherKeyPath(), launcherKeyFormat()).setValue(userNameKey, userName);
}

DeskNumber deskNumber()
{
    QSettings store(launcherKeyPath(), launcherKeyFormat());
    return DeskNumber::load(store);
}

} // namespace SettingsStore
