#pragma once

#include <QObject>
#include <QString>

class QThread;

// Installs an upgrade package on a thread of its own, so the windows keep answering during a
// long copy; progress and the outcome arrive as signals on the thread that started it.
class InstallWorker final : public QObject
{
    Q_OBJECT

public:
    // Packages lie in tempFolder and go into installFolder.
    InstallWorker(const QString &tempFolder, const QString &installFolder, QObject *parent);
    // Waits for a running installation: it must end committed or rolled back.
    ~InstallWorker() override;

    // upgradeVersion: what the package installs (see PackageInstaller::setUpgradeVersion).
    void start(const QString &packageFileName, const QString &upgradeVersion);
    bool isRunning() const;

signals:
    void progress(int done, int total);
    void finished(bool installed);

private:
    QString m_tempFolder;
    QString m_installFolder;
    QThread *m_thread = nullptr;
    bool m_installed = false;
};
