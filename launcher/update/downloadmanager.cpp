#include "update/downloadmanager.h"

#include "update/packageaddresses.h"
#include "update/transferrate.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>

namespace {
// Bodies up to this size finish quickly enough that a progress bar is not worth showing.
constexpr qint64 progressThreshold = 1048576;
// Unread data the reply may hold. Without a limit a server faster than the disk fills memory
// with the package, and the growing buffer slows the transfer down as well.
constexpr qint64 replyBufferSize = 1024 * 1024;
} // namespace

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

DownloadManager::~DownloadManager()
{
    if (m_currentDownload)
        m_currentDownload->disconnect(this);
    delete m_output;
}

bool DownloadManager::download(const QUrl &url, const QString &saveFileName)
{
    abortDownload();
    if (!isDownloadTarget(QDir::tempPath(), saveFileName)) {
        std::fprintf(stderr, "Refused save file '%s' outside the temporary folder\n",
                     saveFileName.toLocal8Bit().constData());
        return false;
    }
    m_saveFileName = saveFileName;
    m_output = new QFile(saveFileName);
    if (!m_output->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "Problem opening save file '%s' for download '%s': %s\n",
                     saveFileName.toLocal8Bit().constData(), url.toEncoded().constData(),
                     m_output->errorString().toLocal8Bit().constData());
        delete m_output;
        m_output = nullptr;
        return false;
    }
    m_redirects = 0;
    m_writeFailed = false;
    sendRequest(url);
    std::printf("Downloading %s...\n", url.toEncoded().constData());
    std::fflush(stdout);
    return true;
}

void DownloadManager::abortDownload()
{
    if (m_currentDownload)
        m_currentDownload->abort();
}

void DownloadManager::sendRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here so that each hop is checked and written into the same file.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_currentDownload = m_manager.get(request);
    m_currentDownload->setReadBufferSize(replyBufferSize);
    connect(m_currentDownload, &QNetworkReply::downloadProgress,
            this, &DownloadManager::downloadProgress);
    connect(m_currentDownload, &QNetworkReply::finished, this, &DownloadManager::downloadFinished);
    connect(m_currentDownload, &QNetworkReply::readyRead,
            this, &DownloadManager::downloadReadyRead);
    m_downloadTime.start();
}

void DownloadManager::downloadReadyRead()
{
    const QByteArray data = m_currentDownload->readAll();
    emit dataArrived();
    if (isRedirect() || m_output->write(data) == data.size())
        return;
    m_writeFailed = true;
    m_currentDownload->abort();
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (isRedirect())
        return;
    if (bytesReceived == 0 || bytesTotal <= progressThreshold) {
        m_reportProgress = false;
        return;
    }
    const double rate = transferRate(bytesReceived, m_downloadTime.elapsed());
    if (m_reportProgress)
        emit progress(bytesReceived, bytesTotal, transferRateText(rate));
}

void DownloadManager::downloadFinished()
{
    const bool ok = m_currentDownload->error() == QNetworkReply::NoError && !m_writeFailed
                    && m_output->flush();
    if (ok && isRedirect()) {
        if (!followRedirect())
            finish(false);
        return;
    }
    finish(ok);
}

bool DownloadManager::isRedirect() const
{
    return m_currentDownload->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

bool DownloadManager::followRedirect()
{
    const QUrl target = m_currentDownload->url().resolved(
        m_currentDownload->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    const QString scheme = target.scheme();
    if (++m_redirects > maxRedirects
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    m_output->close();
    if (!m_output->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_currentDownload->disconnect(this);
    m_currentDownload->deleteLater();
    sendRequest(target);
    return true;
}

void DownloadManager::finish(bool success)
{
    if (!success)
        m_output->remove();
    m_output->close();
    delete m_output;
    m_output = nullptr;
    m_currentDownload->deleteLater();
    m_currentDownload = nullptr;
    emit finished(success);
    m_reportProgress = success;
}
