/*
 * Reads and writes single values in two stores. readSetting() and writeSetting() use the INI file
 * shared with the client and ask for the client's lock first; the other functions go through a
 * LauncherKey made for the one call, so nothing is kept here between calls.
 */
#include "settingsstore.h"

#include "constants.h"
#include "launcherkey.h"
#include "sharedsettingsfile.h"

#include <QSettings>

namespace {

const QString userNameKey = QStringLiteral("username");
const QString spentDeltaKey = QStringLiteral("spentdelta");
const QString newestStatementKey = QStringLiteral("neweststatement");

} // namespace

namespace SettingsStore {

QString readSetting(const QString &key)
{
    // Without the client's lock in time the file is read as it stands, as it always was.
    const QString path = Constants::settingsFilePath();
    const SharedSettingsFile::ClientLock lock(path, SharedSettingsFile::ClientLock::Access::Read);
    // The temporary QSettings is gone at the end of this statement and the lock only on return, so
    // a held lock outlasts the read.
    return QSettings(path, QSettings::IniFormat).value(key).toString();
}

void writeSetting(const QString &key, const QString &value)
{
    (void)SharedSettingsFile::write(Constants::settingsFilePath(), key, value);
}

QString readUserName()
{
    return LauncherKey().settings().value(userNameKey).toString();
}

void writeUserName(const QString &userName)
{
    LauncherKey().settings().setValue(userNameKey, userName);
}

DeskNumber deskNumber()
{
    return LauncherKey().deskNumber();
}

void writeReportShare(std::optional<FleetShare> share)
{
    LauncherKey().setReportShare(share);
}

QString spentDelta()
{
    return LauncherKey().settings().value(spentDeltaKey).toString();
}

void writeSpentDelta(const QString &sha256)
{
    LauncherKey().settings().setValue(spentDeltaKey, sha256);
}

QDateTime newestStatement()
{
    return QDateTime::fromString(LauncherKey().settings().value(newestStatementKey).toString(),
                                 Qt::ISODate);
}

void writeNewestStatement(const QDateTime &issued)
{
    // UTC is written with a trailing "Z", so the time reads back the same in any time zone: 14:00
    // at +02:00 is stored as 12:00:00Z. Fractions of a second are dropped.
    LauncherKey().settings().setValue(newestStatementKey, issued.toUTC().toString(Qt::ISODate));
}

} // namespace SettingsStore
