/*
 * Starts nginx under timeout(1) and reports success once its port accepts a connection. Both
 * start() forms set the port and write nginx.conf before run() launches the process, and
 * waitUntilListening() then polls it. The temporary folder holds the configuration and the error
 * log, and is kept when the start fails. The destructor stops the process while that folder still
 * exists.
 */
#include "nginxserver.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

constexpr int startLimitMs = 10000;

} // namespace

quint16 NginxServer::freeLoopbackPort()
{
    QTcpServer probe;
    // Without a port number the system picks a free one. The probe closes on return, so the port
    // is free but not reserved.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

NginxServer::NginxServer(int lifetimeSeconds)
    : m_lifetimeSeconds(lifetimeSeconds)
{
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

NginxServer::~NginxServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // timeout(1) passes the termination signal on to nginx.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool NginxServer::start()
{
    // Chosen first, because plainConfiguration() writes m_port into the file.
    m_port = freeLoopbackPort();
    if (!m_folder.isValid() || !QDir().mkpath(documentRoot())
        || !writeConfiguration(plainConfiguration())) {
        m_error = QStringLiteral("cannot prepare the folder of nginx");
        return false;
    }
    return run({});
}

bool NginxServer::start(const QByteArray &configuration, quint16 port)
{
    m_port = port;
    if (!m_folder.isValid() || !writeConfiguration(configuration)) {
        m_error = QStringLiteral("cannot prepare the folder of nginx");
        return false;
    }
    // Keeps a given configuration in the foreground, so that m_process goes on standing for the
    // server. The plain one already says "daemon off", and nginx refuses the directive twice.
    return run({QStringLiteral("-g"), QStringLiteral("daemon off;")});
}

bool NginxServer::run(const QStringList &options)
{
    // timeout(1) ends nginx by itself should the test never stop it.
    m_process.start(QStringLiteral("timeout"),
                    QStringList{QString::number(m_lifetimeSeconds), QStringLiteral("nginx"),
                                QStringLiteral("-p"), m_folder.path(), QStringLiteral("-c"),
                                m_folder.filePath(QStringLiteral("nginx.conf")),
                                QStringLiteral("-e"),
                                m_folder.filePath(QStringLiteral("error.log"))}
                        + options);
    if (!m_process.waitForStarted(startLimitMs) || !waitUntilListening()) {
        m_error = QStringLiteral("nginx did not start; see %1/error.log").arg(m_folder.path());
        // The message points to error.log, so the folder must outlive this object.
        m_folder.setAutoRemove(false);
        return false;
    }
    return true;
}

bool NginxServer::writeConfiguration(const QByteArray &configuration)
{
    QFile file(m_folder.filePath(QStringLiteral("nginx.conf")));
    return file.open(QIODevice::WriteOnly) && file.write(configuration) == configuration.size();
}

QByteArray NginxServer::plainConfiguration() const
{
    const QByteArray folder = m_folder.path().toUtf8();
    // The process, log and temporary paths all lie in the test's own folder, so nginx needs no
    // write access to system folders. Without a master process, a single process does the serving.
    return
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " + folder + "/nginx.pid;\nerror_log " + folder + "/error.log;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "    access_log " + folder + "/access.log;\n"
        "    client_body_temp_path " + folder + "/client_body;\n"
        "    proxy_temp_path " + folder + "/proxy;\n"
        "    fastcgi_temp_path " + folder + "/fastcgi;\n"
        "    uwsgi_temp_path " + folder + "/uwsgi;\n"
        "    scgi_temp_path " + folder + "/scgi;\n"
        "    default_type application/octet-stream;\n"
        "    server {\n"
        "        listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n"
        "        root " + folder + "/www;\n"
        "    }\n"
        "}\n";
}

bool NginxServer::waitUntilListening()
{
    // A process that has ended also stops the wait, so a bad configuration fails at once rather
    // than after the full 10 seconds. The state check after the wait turns that case into false.
    return QTest::qWaitFor([this] {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        return probe.waitForConnected(200);
    }, startLimitMs) && m_process.state() == QProcess::Running;
}
