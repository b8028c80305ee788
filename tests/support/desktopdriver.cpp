/*
 * Drives programs on a virtual display by running xdotool and ImageMagick's import as child
 * processes. Every action goes through run(), which uses the display's environment and notes
 * failures in m_error. The waiting methods poll visibleWindows() or grab() and let the event loop
 * turn in between. Screenshots go to one folder per scenario, numbered in the order they were
 * asked for.
 */
#include "desktopdriver.h"

#include "virtualdisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

constexpr int commandLimitMs = 20000;
constexpr int pollIntervalMs = 100;

QString scenarioFolder(const QString &scenario)
{
    return qEnvironmentVariable("TOVA_BUILD_DIR", QDir::currentPath())
           + QStringLiteral("/screenshots/e2e/") + scenario;
}

} // namespace

// The scenario's folder is emptied first, so pictures from an earlier run cannot mix with new
// ones.
DesktopDriver::DesktopDriver(const VirtualDisplay &display, const QString &scenario)
    : m_environment(QProcessEnvironment::systemEnvironment())
    , m_folder(scenarioFolder(scenario))
{
    display.addTo(m_environment);
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
}

// Searches at least once, even with a timeout of 0. An empty string means that no window appeared.
QString DesktopDriver::waitForWindow(const QString &titlePattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        const QStringList windows = visibleWindows(titlePattern);
        if (!windows.isEmpty())
            return windows.last(); // the newest
        QTest::qWait(pollIntervalMs);
    } while (!deadline.hasExpired());
    // Set after the last search, because a search without a hit makes run() write its own message
    // to m_error.
    m_error = QStringLiteral("no visible window titled like \"%1\"").arg(titlePattern);
    return QString();
}

bool DesktopDriver::waitForNoWindow(const QString &titlePattern, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!visibleWindows(titlePattern).isEmpty()) {
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("a window titled like \"%1\" stays").arg(titlePattern);
            return false;
        }
        QTest::qWait(pollIntervalMs);
    }
    return true;
}

QStringList DesktopDriver::visibleWindows(const QString &titlePattern)
{
    QByteArray output;
    // xdotool ends with status 1 when it finds nothing.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
         titlePattern},
        &output);
    return QString::fromLatin1(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Parses lines such as "X=100" into a map. Lines without a key before the equals sign are skipped,
// and a missing value counts as 0; a failed command gives a null rectangle.
QRect DesktopDriver::geometry(const QString &window)
{
    QByteArray output;
    if (!run(QStringLiteral("xdotool"),
             {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}, &output))
        return QRect();
    QMap<QByteArray, int> values;
    for (const QByteArray &line : output.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(line.left(equals), line.mid(equals + 1).toInt());
    }
    return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"),
                 values.value("HEIGHT"));
}

// The position is relative to the window's corner. Moving and clicking are chained in one xdotool
// call.
bool DesktopDriver::click(const QString &window, const QPoint &position)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                QString::number(position.x()), QString::number(position.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

bool DesktopDriver::type(const QString &text)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
}

bool DesktopDriver::key(const QString &keys)
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

QImage DesktopDriver::screenshot(const QString &name)
{
    ++m_shots;
    const QString path = screenshotPath(name);
    return grab(path) ? QImage(path) : QImage();
}

// All attempts share one number and overwrite one file, so only the last picture stays on disk.
// The predicate must cope with a null image, which it gets when a grab fails. After a timeout the
// last picture is returned although it did not match, so the caller has to check it again.
QImage DesktopDriver::waitForPicture(const QString &name,
                                     const std::function<bool(const QImage &)> &shows,
                                     int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QImage picture = screenshot(name);
    while (!shows(picture) && !deadline.hasExpired()) {
        QTest::qWait(pollIntervalMs);
        const QString path = screenshotPath(name);
        picture = grab(path) ? QImage(path) : QImage();
    }
    return picture;
}

QString DesktopDriver::screenshotPath(const QString &name) const
{
    // The number is padded to two digits, so the third shot called "main" becomes 03-main.png and
    // files sort in order.
    return QStringLiteral("%1/%2-%3.png")
        .arg(m_folder)
        .arg(m_shots, 2, 10, QLatin1Char('0'))
        .arg(name);
}

bool DesktopDriver::grab(const QString &path)
{
    return run(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"), path});
}

// Waits with the event loop turning; a command that hangs is ended.
bool DesktopDriver::run(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, arguments);
    const bool ended = QTest::qWaitFor(
        [&process] { return process.state() == QProcess::NotRunning; }, commandLimitMs);
    if (!ended) {
        // Waiting after the kill lets the process end before its output is read and the QProcess
        // is destroyed.
        process.kill();
        process.waitForFinished();
    }
    // Filled in even when the command fails; visibleWindows() ignores the result and relies on
    // empty output for no hit.
    if (output)
        *output = process.readAllStandardOutput();
    // A command ended for exceeding commandLimitMs counts as failed whatever its exit status says.
    const bool ok = ended && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    if (process.error() == QProcess::FailedToStart)
        m_error = program + QStringLiteral(" could not be started");
    else if (!ok)
        m_error = program + QStringLiteral(" failed: ")
                  + QString::fromLocal8Bit(process.readAllStandardError());
    return ok;
}
