#include "startupwarmup.h"

#include <QFontDatabase>
#include <QStringList>
#include <QtGui/qtgui-config.h>

#if QT_CONFIG(accessibility_atspi_bridge)
#include <QDBusConnection>
#endif

StartupWarmUp::StartupWarmUp()
    : m_fonts([] { QFontDatabase::families(); })
{
#if QT_CONFIG(accessibility_atspi_bridge)
    // Without an address the bus library may launch a bus of its own; whether to is left to the
    // bridge, as before.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        m_sessionBus = std::thread([] { QDBusConnection::sessionBus(); });
#endif
}

StartupWarmUp::~StartupWarmUp()
{
    for (std::thread *thread : {&m_fonts, &m_sessionBus}) {
        if (thread->joinable())
            thread->join();
    }
}
