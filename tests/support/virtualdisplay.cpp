#include "virtualdisplay.h"

#include <QDeadlineTimer>

namespace {

constexpr int startLimitMs = 30000;

} // namespace

VirtualDisplay::VirtualDisplay(int lifetimeSeconds, const QSize &size)
    : m_lifetimeSeconds(lifetimeSeconds)
    , m_size(size)
{
}

// timeout forwards the termination to the server it runs.
VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// Xvfb writes the number of the display it took to the descriptor named by -displayfd once it
// accepts clients.
bool VirtualDisplay::start()
{
    const QString screen = QStringLiteral("%1x%2x24").arg(m_size.width()).arg(m_size.height());
    m_server.start(QStringLiteral("timeout"),
                   {QString::number(m_lifetimeSeconds), QStringLiteral("Xvfb"),
                    QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    const QDeadlineTimer deadline(startLimitMs);
    if (!m_server.waitForStarted(startLimitMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return false;
    }
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("Xvfb named no display: ")
                      + QString::fromLocal8Bit(m_server.readAllStandardError());
            return false;
        }
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
    return m_name.size() > 1;
}

void VirtualDisplay::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}
