#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class VirtualDisplay;

// Works the programs on a virtual display from outside, as a user would: real pointer and key
// events through the X server's test extension (xdotool), pictures of the whole screen
// (ImageMagick's import). Every wait keeps this process's event loop turning, so loopback
// servers living in the test go on answering meanwhile.
class DesktopDriver final
{
public:
    // Screenshots go to ${TOVA_BUILD_DIR}/screenshots/e2e/<scenario>/, emptied first.
    DesktopDriver(const VirtualDisplay &display, const QString &scenario);

    // A visible window whose title matches the regular expression, as soon as one is mapped;
    // an empty id when none appears in time.
    QString waitForWindow(const QString &titlePattern, int timeoutMs = 30000);
    // Whether no visible window's title matches the expression any more, within the time.
    bool waitForNoWindow(const QString &titlePattern, int timeoutMs = 30000);
    // How many visible windows have a title that matches the expression.
    int windowCount(const QString &titlePattern) { return int(visibleWindows(titlePattern).size()); }
    // The window's position on the screen and its size; null when it cannot be asked.
    QRect geometry(const QString &window);

    // A left click at a position inside the window.
    bool click(const QString &window, const QPoint &position);
    // Keys go where the X server sends them: to the window holding the input focus.
    bool type(const QString &text);
    bool key(const QString &keys); // xdotool key names: "Return", "ctrl+a"

    // Saves the whole screen as <NN>-<name>.png in the scenario's folder and returns it.
    QImage screenshot(const QString &name);
    // Takes that screenshot again until it shows what is expected (a window drawn, a page
    // turned), within the time; the last one taken is kept and returned either way.
    QImage waitForPicture(const QString &name, const std::function<bool(const QImage &)> &shows,
                          int timeoutMs = 10000);
    QString screenshotFolder() const { return m_folder; }
    QString errorString() const { return m_error; }

private:
    QString screenshotPath(const QString &name) const;
    bool grab(const QString &path);
    QStringList visibleWindows(const QString &titlePattern);
    bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr);

    QProcessEnvironment m_environment;
    QString m_folder;
    int m_shots = 0;
    QString m_error;
};
