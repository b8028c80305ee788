#include "launcherinstallation.h"

#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>

namespace {

constexpr int toolLimitMs = 30000;

} // namespace

LauncherInstallation::LauncherInstallation()
{
    // The launcher's diagnostics help to read a failed scenario.
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

LauncherInstallation::~LauncherInstallation()
{
    if (m_launcher.state() == QProcess::NotRunning)
        return;
    m_launcher.kill();
    m_launcher.waitForFinished(5000);
}

bool LauncherInstallation::prepare(const QMap<QString, QString> &launcherSettings)
{
    if (!m_sandbox.isValid() || m_sandbox.installProgram("TovaLogin.exe").isEmpty()
        || m_sandbox.installProgram("Tova.exe").isEmpty() || !m_sandbox.install7Zip())
        return false;
    QMap<QString, QString> launcher = launcherSettings;
    launcher.insert("updateServerUrl", "http://" + UpdateHosts::updateServer);
    m_sandbox.writeDeployment({{"launcher", launcher}});
    return true;
}

void LauncherInstallation::setLastVersion(const QString &version)
{
    QSettings(m_sandbox.home() + "/tova/OrraTova", QSettings::IniFormat)
        .setValue("lastversion", version);
}

bool LauncherInstallation::writeAccount(const QString &jid, const QString &password,
                                        bool autoLogin)
{
    QSettings(m_sandbox.config() + "/TovaLogin/TovaLogin.conf", QSettings::IniFormat)
        .setValue("username", jid);
    QProcess client;
    client.setProcessEnvironment(m_sandbox.environment());
    client.start(m_sandbox.installFolder() + "/Tova.exe",
                 {"--write-account", jid, password, autoLogin ? "true" : "false"});
    return client.waitForFinished(toolLimitMs) && client.exitCode() == 0;
}

bool LauncherInstallation::start(const VirtualDisplay &display, const QByteArray &proxy,
                                 const QStringList &arguments)
{
    m_launcher.setProcessEnvironment(environment(display, proxy));
    m_launcher.start(m_sandbox.installFolder() + "/TovaLogin.exe", arguments);
    return m_launcher.waitForStarted(toolLimitMs);
}

QProcessEnvironment LauncherInstallation::environment(const VirtualDisplay &display,
                                                      const QByteArray &proxy) const
{
    QProcessEnvironment env = m_sandbox.environment();
    display.addTo(env);
    for (const char *name : {"HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
        env.remove(QLatin1String(name));
    env.insert("http_proxy", QString::fromLatin1(proxy));
    env.insert("LC_ALL", "C.UTF-8"); // English, whatever the machine's language
    env.insert("TOVA_STANDIN_RECORD", clientRecord());
    return env;
}

bool LauncherInstallation::waitForEnd(int timeoutMs)
{
    return QTest::qWaitFor([this] { return m_launcher.state() == QProcess::NotRunning; },
                           timeoutMs);
}

bool LauncherInstallation::endedNormally() const
{
    return m_launcher.state() == QProcess::NotRunning
           && m_launcher.exitStatus() == QProcess::NormalExit;
}

void LauncherInstallation::kill()
{
    m_launcher.kill();
    m_launcher.waitForFinished(toolLimitMs);
}

QList<QStringList> LauncherInstallation::clientStarts() const
{
    QFile record(clientRecord());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> starts;
    for (const QByteArray &line : record.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList arguments;
        for (const QJsonValue &argument : QJsonDocument::fromJson(line).array())
            arguments << argument.toString();
        starts << arguments;
    }
    return starts;
}

bool LauncherInstallation::waitForClientStart(int timeoutMs) const
{
    return QTest::qWaitFor([this] { return !clientStarts().isEmpty(); }, timeoutMs);
}
