#include "virtualdisplay.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>

namespace {

constexpr int startLimitMs = 30000;
constexpr int attempts = 5;

} // namespace

VirtualDisplay::VirtualDisplay(int lifetimeSeconds, const QSize &size)
    : m_lifetimeSeconds(lifetimeSeconds)
    , m_size(size)
{
}

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

// timeout forwards the termination to the server it runs.
void VirtualDisplay::stop()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

// The number is picked at random far above the usual ones rather than the lowest free one:
// a server still shutting down removes its socket files late and takes them from a server that
// has just been given its number.
bool VirtualDisplay::start()
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (startOn(QRandomGenerator::global()->bounded(100, 30000)))
            return true;
        stop();
    }
    return false;
}

// Xvfb writes the display's number to the descriptor named by -displayfd once it accepts
// clients; a number in use ends it at once. Without -noreset the server resets when its last
// client leaves, and a program started right after a killed one is refused during the reset.
bool VirtualDisplay::startOn(int number)
{
    const QString screen = QStringLiteral("%1x%2x24").arg(m_size.width()).arg(m_size.height());
    m_server.start(QStringLiteral("timeout"),
                   {QString::number(m_lifetimeSeconds), QStringLiteral("Xvfb"),
                    QLatin1Char(':') + QString::number(number), QStringLiteral("-displayfd"),
                    QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                    QStringLiteral("-noreset")});
    if (!m_server.waitForStarted(startLimitMs)) {
        m_error = QStringLiteral("Xvfb did not start: ") + m_server.errorString();
        return false;
    }
    const QDeadlineTimer deadline(startLimitMs);
    while (!m_server.canReadLine()) {
        if (deadline.hasExpired() || !m_server.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("Xvfb did not take display %1: ").arg(number)
                      + QString::fromLocal8Bit(m_server.readAllStandardError().right(500));
            return false;
        }
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(m_server.readLine().trimmed());
    return m_name == QLatin1Char(':') + QString::number(number);
}

void VirtualDisplay::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("DISPLAY"), m_name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}
