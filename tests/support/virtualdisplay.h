#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

// An X server of one test's own (Xvfb) on a display number it picks itself, so tests with
// windows run side by side. It ends with this object and never outlives its lifetime.
class VirtualDisplay final
{
public:
    explicit VirtualDisplay(int lifetimeSeconds = 240, const QSize &size = QSize(1024, 768));
    ~VirtualDisplay();

    bool start();
    QString name() const { return m_name; } // ":N" once started
    QString errorString() const { return m_error; }

    // Sends a program of env to this display through Qt's X11 platform.
    void addTo(QProcessEnvironment &env) const;

private:
    bool startOn(int number);
    void stop();

    int m_lifetimeSeconds;
    QSize m_size;
    QProcess m_server;
    QString m_name;
    QString m_error;
};
