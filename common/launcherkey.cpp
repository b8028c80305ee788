#include "launcherkey.h"

#include <QStandardPaths>

namespace {

const QString reportShareKey = QStringLiteral("crashreportpercent");

QString launcherKeyPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\TovaLogin");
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

LauncherKey::LauncherKey()
    : m_settings(launcherKeyPath(), launcherKeyFormat())
{}

DeskNumber LauncherKey::deskNumber()
{
    return DeskNumber::load(m_settings);
}

// Kept as text with two decimals, the form the reply gives. A value that is no such share was
// not written by us and counts as none.
std::optional<FleetShare> LauncherKey::reportShare() const
{
    bool ok = false;
    const double percent = m_settings.value(reportShareKey).toString().toDouble(&ok);
    return ok ? FleetShare::fromPercent(percent) : std::nullopt;
}

void LauncherKey::setReportShare(std::optional<FleetShare> share)
{
    if (share)
        m_settings.setValue(reportShareKey, QString::number(share->percent(), 'f', 2));
    else
        m_settings.remove(reportShareKey);
}
