#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The real nginx on a loopback port, with its own configuration, prefix and document root in
// a temporary folder. It runs in the foreground as a child of the test, which stops it; should
// the test die first, it ends by itself after its lifetime.
class NginxServer final
{
public:
    explicit NginxServer(int lifetimeSeconds = 120);
    ~NginxServer();

    bool start();
    // Runs configuration, a whole nginx.conf that listens on port among others, in place of
    // the plain file server. Its relative paths lie in folder(), nginx's prefix.
    bool start(const QByteArray &configuration, quint16 port);
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // Files placed here are served at "/<name>".
    QString documentRoot() const { return m_folder.filePath(QStringLiteral("www")); }
    QString folder() const { return m_folder.path(); }

    static quint16 freeLoopbackPort();

private:
    QByteArray plainConfiguration() const;
    bool writeConfiguration(const QByteArray &configuration);
    bool run(const QStringList &options);
    bool waitUntilListening();

    QTemporaryDir m_folder;
    QProcess m_process;
    int m_lifetimeSeconds;
    quint16 m_port = 0;
    QString m_error;
};
