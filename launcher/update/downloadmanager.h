#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkReply;

// Fetches one URL with an HTTP GET and writes the body into a file as it arrives, so a package
// is never held in memory. Redirects are followed here, into the same file. A transfer that
// breaks off after data has arrived goes on where it stopped when the server offers ranges:
// the next request asks for the rest, guarded by the first reply's ETag (else Last-Modified)
// so that a package changed meanwhile starts over. A body is bounded in size, by the size its
// owner expects where one was announced to it, and the temporary folder's volume must keep its
// free space: a body whose length says otherwise is refused before writing, one that announces
// no length is stopped when it grows past the bound or the free space. The save file is made
// afresh, for this user alone. A host that pushes back (429 or 503 with Retry-After) is asked
// nothing more.
class DownloadManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRedirects = 5;
    // Requests at the package's address, the first included, before a download counts as failed.
    static constexpr int maxAttempts = 3;

    struct Limits
    {
        qint64 maxBytes = qint64(4) << 30;      // of the whole file, across resumed requests
        qint64 minFreeBytes = qint64(256) << 20; // left on the temporary folder's volume
    };
    // Applies to DownloadManagers constructed afterwards; tests lower the bounds.
    static void setLimits(const Limits &limits);

    explicit DownloadManager(QObject *parent);
    ~DownloadManager() override;

    // The size the next downloads must not exceed, as a signed or otherwise trusted statement
    // announced it; a larger body is stopped at that size. -1: none, only the limits apply.
    void setExpectedSize(qint64 bytes) { m_expectedSize = bytes; }

    // False, with nothing sent, when the save file cannot be opened or does not lie directly in
    // the temporary folder.
    bool download(const QUrl &url, const QString &saveFileName);
    QString fileName() const { return m_saveFileName; }
    bool isRunning() const { return m_currentDownload != nullptr; }
    // The last download failed because its host answered 429 or 503 with Retry-After: it asks
    // to be left alone, so the owner moves on to its next address at once.
    bool wasPushedBack() const { return m_pushedBack; }
    // Body bytes that came over the network since download(), resumed requests included.
    qint64 bytesTransferred() const { return m_transferred; }
    // Aborts the running reply; it then ends in finished(false).
    void abortDownload();
    // For a watchdog that saw no progress: breaks the stalled transfer off and asks for the
    // rest at once. False, with the transfer untouched, when it could not go on.
    bool resumeStalled();

signals:
    // Emitted once per download, after the last redirect; the save file is complete only on true.
    void finished(bool success);
    // Only for bodies announced larger than 1 MiB.
    void progress(qint64 bytesReceived, qint64 bytesTotal, QString speed);
    // Bytes arrived, however few: the transfer is alive.
    void dataArrived(qint64 bytes);

private slots:
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void downloadFinished();
    void downloadReadyRead();

private:
    void sendRequest(const QUrl &url);
    bool isRedirect() const;
    int httpStatus() const;
    bool followRedirect();
    bool acceptReply();
    void takeWholeReply();
    qint64 announcedRest() const;
    qint64 byteLimit() const;
    bool staysWithinLimit(qint64 rest);
    bool leavesRoomFor(qint64 rest);
    void stop(const char *reason);
    bool isComplete() const;
    bool isPushBack() const;
    bool canResume() const;
    void resume();
    void finish(bool success, const char *reason);

    const Limits m_limits;
    QNetworkAccessManager m_manager;
    QNetworkReply *m_currentDownload = nullptr;
    QString m_saveFileName;
    QFile *m_output = nullptr;
    QElapsedTimer m_downloadTime; // of the running request
    QElapsedTimer m_wholeTime;    // since download()
    bool m_reportProgress = true;
    int m_redirects = 0;
    // Why this side broke the transfer off (the disk refused data, a partial reply that does
    // not continue the file, a bound); such a download ends without asking for the rest.
    const char *m_stopReason = nullptr;
    bool m_abortRequested = false;
    bool m_replyAccepted = false;  // the running reply's head was checked
    int m_attempts = 0;
    qint64 m_requestOffset = 0; // where the running request asked the body to start
    qint64 m_received = 0;      // bytes in the save file
    qint64 m_transferred = 0;   // body bytes over the network, all requests together
    qint64 m_total = -1;        // the whole package's size, once announced
    qint64 m_expectedSize = -1;
    // Where the file's growth next asks the volume for room; for a body of unknown length.
    qint64 m_nextRoomCheck = 0;
    QByteArray m_validator;     // ETag or Last-Modified of the reply that began the file
    bool m_rangesOffered = false;
    bool m_pushedBack = false;
};
