#pragma once

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkReply;

// Fetches one URL with an HTTP GET and writes the body into a file as it arrives, so a package
// is never held in memory. Redirects are followed here, into the same file.
class DownloadManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRedirects = 5;

    explicit DownloadManager(QObject *parent);
    ~DownloadManager() override;

    // False, with nothing sent, when the save file cannot be opened or does not lie directly in
    // the temporary folder.
    bool download(const QUrl &url, const QString &saveFileName);
    QString fileName() const { return m_saveFileName; }
    bool isRunning() const { return m_currentDownload != nullptr; }
    // Aborts the running reply; it then ends in finished(false).
    void abortDownload();

signals:
    // Emitted once per download, after the last redirect; the save file is complete only on true.
    void finished(bool success);
    // Only for bodies announced larger than 1 MiB.
    void progress(qint64 bytesReceived, qint64 bytesTotal, QString speed);
    // Any bytes arrived, whatever their size: the transfer is alive.
    void dataArrived();

private slots:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    void sendRequest(const QUrl &url);
    bool isRedirect() const;
    bool followRedirect();
    void finish(bool success);

    QNetworkAccessManager m_manager;
    QNetworkReply *m_currentDownload = nullptr;
    QString m_saveFileName;
    QFile *m_output = nullptr;
    QElapsedTimer m_downloadTime;
    bool m_reportProgress = true;
    int m_redirects = 0;
    bool m_writeFailed = false; // the disk refused data: the file is incomplete
};
