#include "install/installworker.h"

#include "install/packageinstaller.h"

#include <QThread>

InstallWorker::InstallWorker(const QString &tempFolder, const QString &installFolder,
                             QObject *parent)
    : QObject(parent)
    , m_tempFolder(tempFolder)
    , m_installFolder(installFolder)
{}

InstallWorker::~InstallWorker()
{
    if (m_thread)
        m_thread->wait();
}

// The installer lives and dies on the thread; only the result crosses back, once the thread has
// ended for good (QThread::finished comes while it still winds down), since the launcher may end
// the process right after.
void InstallWorker::start(const QString &packageFileName, const QString &upgradeVersion)
{
    m_thread = QThread::create([this, packageFileName, upgradeVersion] {
        PackageInstaller installer(m_tempFolder, m_installFolder);
        installer.setUpgradeVersion(upgradeVersion);
        installer.setProgress([this](int done, int total) { emit progress(done, total); });
        m_installed = installer.installUpgrade(packageFileName);
    });
    m_thread->setParent(this);
    connect(m_thread, &QThread::finished, this, [this] {
        m_thread->wait();
        emit finished(m_installed);
    });
    m_thread->start();
}

bool InstallWorker::isRunning() const
{
    return m_thread && m_thread->isRunning();
}
