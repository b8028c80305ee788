#pragma once

#include "sandbox.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

class VirtualDisplay;

// TovaLogin.exe installed as a user has it, in a sandbox: beside the stand-in client (which
// records every start), the real 7-Zip as 7z.exe and a deployment.ini that names the update
// server. The launcher runs as a real process on a virtual display and reaches every web
// server through the proxy it is given.
class LauncherInstallation final
{
public:
    LauncherInstallation();
    ~LauncherInstallation(); // a launcher still running is ended

    // Installs the programs; launcherSettings go into deployment.ini's [launcher] section
    // besides the update server.
    bool prepare(const QMap<QString, QString> &launcherSettings = {});
    const Sandbox &sandbox() const { return m_sandbox; }

    // What the client leaves behind for the launcher: the version seen at the last start (no
    // tour then), and an account file of the last user, remembered for the next sign-in.
    void setLastVersion(const QString &version);
    bool writeAccount(const QString &jid, const QString &password, bool autoLogin);

    bool start(const VirtualDisplay &display, const QByteArray &proxy,
               const QStringList &arguments = {});
    // What the launcher runs with: the sandbox, the display, the proxy and English; also for a
    // second launcher of the same installation.
    QProcessEnvironment environment(const VirtualDisplay &display, const QByteArray &proxy) const;
    // Waits, with the event loop turning, until the launcher has ended.
    bool waitForEnd(int timeoutMs);
    int exitCode() const { return m_launcher.exitCode(); }
    bool endedNormally() const;
    // Ends the launcher at once with SIGKILL, as a power loss or the task manager would.
    void kill();

    // Argument lists of the client's starts, in order, kept in the client's record.
    QList<QStringList> clientStarts() const;
    bool waitForClientStart(int timeoutMs) const;
    QString clientRecord() const { return m_sandbox.root() + QStringLiteral("/client.calls"); }

private:

    Sandbox m_sandbox;
    QProcess m_launcher;
};
