#include "update/downloadmanager.h"

#include "logcategories.h"
#include "loggedurl.h"
#include "ownfile.h"
#include "update/packageaddresses.h"
#include "update/systemproxy.h"
#include "update/transferrate.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cstdio>
#include <limits>

namespace {
// Bodies up to this size finish quickly enough that a progress bar is not worth showing.
constexpr qint64 progressThreshold = 1048576;
// Unread data the reply may hold. Without a limit a server faster than the disk fills memory
// with the package, and the growing buffer slows the transfer down as well.
constexpr qint64 replyBufferSize = 1024 * 1024;
constexpr int partialContent = 206;
constexpr int tooManyRequests = 429;
constexpr int serviceUnavailable = 503;
// A body of unknown length asks the volume for room again each time it has grown by this much.
constexpr qint64 roomCheckStep = qint64(4) << 20;
const char *const tooLarge = "the body exceeds the size limit";
const char *const beyondExpected = "the body exceeds the size announced for it";

DownloadManager::Limits &limits()
{
    static DownloadManager::Limits current;
    return current;
}

struct ContentRange
{
    qint64 first = -1; // -1: not of the form below
    qint64 total = -1; // -1: "*", the size is not known
};

// "bytes <first>-<last>/<total>"
ContentRange contentRange(const QByteArray &header)
{
    static const QRegularExpression form(QStringLiteral(R"(^bytes (\d+)-(\d+)/(\d+|\*)$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(header.trimmed()));
    ContentRange range;
    if (!match.hasMatch())
        return range;
    range.first = match.captured(1).toLongLong();
    if (match.captured(3) != QLatin1String("*"))
        range.total = match.captured(3).toLongLong();
    return range;
}

// A partial body continues the file when it starts where the file ends and belongs to a
// package of the size first announced.
bool continuesFile(const QByteArray &header, qint64 offset, qint64 total)
{
    const ContentRange range = contentRange(header);
    return range.first == offset && (total < 0 || range.total < 0 || range.total == total);
}

} // namespace

void DownloadManager::setLimits(const Limits &value)
{
    limits() = value;
}

DownloadManager::DownloadManager(QObject *parent)
    : QObject(parent)
    , m_limits(limits())
{
    SystemProxy::use(m_manager);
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
    // Another user may have put a file of that name into a shared temporary folder, to change
    // the package after its check: only a file made here and kept to this user is written.
    m_output = new QFile(saveFileName);
    if (!OwnFile::create(*m_output)) {
        std::fprintf(stderr, "Problem opening save file '%s' for download '%s': %s\n",
                     saveFileName.toLocal8Bit().constData(), loggedUrl(url).constData(),
                     m_output->errorString().toLocal8Bit().constData());
        delete m_output;
        m_output = nullptr;
        return false;
    }
    m_redirects = 0;
    m_stopReason = nullptr;
    m_abortRequested = false;
    m_attempts = 1;
    m_received = 0;
    m_transferred = 0;
    m_total = -1;
    m_validator.clear();
    m_rangesOffered = false;
    m_pushedBack = false;
    m_wholeTime.start();
    sendRequest(url);
    qCInfo(updateLog, "Downloading %s", loggedUrl(url).constData());
    std::printf("Downloading %s...\n", loggedUrl(url).constData());
    std::fflush(stdout);
    return true;
}

void DownloadManager::abortDownload()
{
    m_abortRequested = true;
    if (m_currentDownload)
        m_currentDownload->abort();
}

bool DownloadManager::resumeStalled()
{
    if (!m_currentDownload || !canResume())
        return false;
    qCInfo(updateLog, "Transfer stalled at %lld bytes", m_received);
    m_currentDownload->abort(); // finishes the reply, which asks for the rest
    return true;
}

void DownloadManager::sendRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects are followed here so that each hop is checked and written into the same file.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    m_requestOffset = m_received;
    if (m_requestOffset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_requestOffset) + '-');
        request.setRawHeader("If-Range", m_validator);
    }
    m_replyAccepted = false;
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
    emit dataArrived(data.size());
    if (isRedirect() || !acceptReply())
        return;
    // A server that announces nothing, or less than it sends, is stopped here.
    if (!staysWithinLimit(data.size()))
        return;
    if (m_received + data.size() > m_nextRoomCheck) {
        if (!leavesRoomFor(roomCheckStep))
            return;
        m_nextRoomCheck = m_received + roomCheckStep;
    }
    if (m_output->write(data) == data.size()) {
        m_received += data.size();
        m_transferred += data.size();
        return;
    }
    stop("the disk refused data");
}

// Checks the head of a reply before its body is written: only a package body is taken, and a
// partial one only where it continues the file.
bool DownloadManager::acceptReply()
{
    const int status = httpStatus();
    if (m_replyAccepted || status / 100 != 2)
        return m_replyAccepted;
    if (status != partialContent) {
        takeWholeReply();
    } else if (!continuesFile(m_currentDownload->rawHeader("Content-Range"), m_requestOffset,
                              m_total)) {
        qCWarning(updateLog, "Partial reply \"%s\" does not continue the file at %lld bytes",
                  m_currentDownload->rawHeader("Content-Range").constData(), m_requestOffset);
        stop("a partial reply that does not continue the file");
        return false;
    }
    const qint64 rest = announcedRest();
    if (rest >= 0 && !(staysWithinLimit(rest) && leavesRoomFor(rest)))
        return false;
    // Without a length, room is asked for as the body arrives, from its first bytes on.
    m_nextRoomCheck = rest < 0 ? m_received : std::numeric_limits<qint64>::max();
    m_replyAccepted = true;
    return true;
}

// A whole body begins the file afresh, also in answer to a request for the rest: the package
// changed on the server.
void DownloadManager::takeWholeReply()
{
    if (m_received > 0) {
        qCInfo(updateLog, "The server sent the whole package anew; starting over");
        m_output->resize(0);
        m_output->seek(0);
        m_received = 0;
    }
    const QVariant length = m_currentDownload->header(QNetworkRequest::ContentLengthHeader);
    m_total = length.isValid() ? length.toLongLong() : -1;
    m_validator = m_currentDownload->rawHeader("ETag");
    if (m_validator.isEmpty())
        m_validator = m_currentDownload->rawHeader("Last-Modified");
    m_rangesOffered = m_currentDownload->rawHeader("Accept-Ranges").contains("bytes");
}

// The body bytes a reply announces: its length, else what its range leaves of the total; -1
// when it announces neither.
qint64 DownloadManager::announcedRest() const
{
    const QVariant length = m_currentDownload->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid())
        return length.toLongLong();
    if (httpStatus() != partialContent)
        return -1;
    const qint64 total = contentRange(m_currentDownload->rawHeader("Content-Range")).total;
    return total < 0 ? -1 : total - m_requestOffset;
}

qint64 DownloadManager::byteLimit() const
{
    return m_expectedSize >= 0 ? qMin(m_expectedSize, m_limits.maxBytes) : m_limits.maxBytes;
}

// Whether the file may grow by rest bytes within the size limit and the size expected.
bool DownloadManager::staysWithinLimit(qint64 rest)
{
    if (rest <= byteLimit() - m_received)
        return true;
    qCWarning(updateLog, "%lld bytes to come after %lld go beyond %lld", rest, m_received,
              byteLimit());
    stop(m_expectedSize >= 0 && m_expectedSize < m_limits.maxBytes ? beyondExpected : tooLarge);
    return false;
}

// Whether the file may grow by rest bytes and leave the temporary folder's volume its free
// space. A broken or hostile host must not fill the system drive.
bool DownloadManager::leavesRoomFor(qint64 rest)
{
    const QStorageInfo volume(QDir::tempPath());
    if (!volume.isValid() || volume.bytesAvailable() - rest >= m_limits.minFreeBytes)
        return true;
    qCWarning(updateLog, "%lld bytes to come, the temporary folder's volume has %lld bytes free "
                         "and must keep %lld",
              rest, volume.bytesAvailable(), m_limits.minFreeBytes);
    stop("too little free space in the temporary folder");
    return false;
}

// Breaks the transfer off for a reason of this side; the download then ends as failed.
void DownloadManager::stop(const char *reason)
{
    m_stopReason = reason;
    m_currentDownload->abort();
}

void DownloadManager::downloadProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    if (isRedirect())
        return;
    const double rate = transferRate(bytesReceived, m_downloadTime.elapsed());
    if (httpStatus() == partialContent && bytesTotal >= 0) {
        bytesReceived += m_requestOffset;
        bytesTotal += m_requestOffset;
    }
    if (bytesReceived == 0 || bytesTotal <= progressThreshold) {
        m_reportProgress = false;
        return;
    }
    if (m_reportProgress)
        emit progress(bytesReceived, bytesTotal, transferRateText(rate));
}

void DownloadManager::downloadFinished()
{
    const bool ok = m_currentDownload->error() == QNetworkReply::NoError && !m_stopReason
                    && m_output->flush();
    if (ok && isRedirect()) {
        if (!followRedirect())
            finish(false, "a redirect that cannot be followed");
        return;
    }
    if (ok && acceptReply() && isComplete()) {
        finish(true, "complete");
    } else if (isPushBack()) {
        m_pushedBack = true;
        qCInfo(updateLog, "The host answers HTTP %d with Retry-After %s: no further request",
               httpStatus(), m_currentDownload->rawHeader("Retry-After").constData());
        finish(false, "the host pushed back");
    } else if (canResume()) {
        resume();
    } else if (m_stopReason) {
        finish(false, m_stopReason);
    } else {
        finish(false, qPrintable(m_currentDownload->errorString()));
    }
}

bool DownloadManager::isRedirect() const
{
    return m_currentDownload->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid();
}

int DownloadManager::httpStatus() const
{
    return m_currentDownload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// A host overloaded or rationing its clients says so honestly; asking it for the rest, or asking
// it again on a stall, would only add to its load.
bool DownloadManager::isPushBack() const
{
    const int status = httpStatus();
    return (status == tooManyRequests || status == serviceUnavailable)
           && m_currentDownload->hasRawHeader("Retry-After");
}

// A body shorter than announced broke off, although the connection ended cleanly.
bool DownloadManager::isComplete() const
{
    return m_total < 0 || m_received == m_total;
}

// Only a transfer that broke off goes on: not one the owner aborted, nor an HTTP error, nor a
// reply that does not fit.
bool DownloadManager::canResume() const
{
    const int status = httpStatus();
    return !m_abortRequested && !m_stopReason && m_received > 0
           && m_rangesOffered && !m_validator.isEmpty() && m_attempts < maxAttempts
           && (status == 0 || status == 200 || status == partialContent);
}

void DownloadManager::resume()
{
    const QUrl url = m_currentDownload->url();
    qCInfo(updateLog, "Transfer broke off at %lld of %lld bytes (%s); asking for the rest",
           m_received, m_total, qPrintable(m_currentDownload->errorString()));
    ++m_attempts;
    m_currentDownload->disconnect(this);
    m_currentDownload->deleteLater();
    sendRequest(url);
}

bool DownloadManager::followRedirect()
{
    const QUrl target = m_currentDownload->url().resolved(
        m_currentDownload->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
    const QString scheme = target.scheme();
    if (++m_redirects > maxRedirects
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    m_currentDownload->disconnect(this);
    m_currentDownload->deleteLater();
    sendRequest(target);
    return true;
}

void DownloadManager::finish(bool success, const char *reason)
{
    qCInfo(updateLog, "Download of %s ended: %s; %lld of %lld bytes in %lld ms, %lld bytes "
                      "transferred in %d attempts",
           loggedUrl(m_currentDownload->url()).constData(), reason, m_received, m_total,
           m_wholeTime.elapsed(), m_transferred, m_attempts);
    if (!success)
        m_output->remove();
    m_output->close();
    delete m_output;
    m_output = nullptr;
    // The reply may still deliver progress it posted before it was aborted.
    m_currentDownload->disconnect(this);
    m_currentDownload->deleteLater();
    m_currentDownload = nullptr;
    emit finished(success);
    m_reportProgress = success;
}
