/*
 * Races a reply against a timer that arriving data does not restart; both ways end in
 * onReplyFinish(), which schedules the reply's deletion after finished(), so results are to be
 * read while that signal is handled.
 */
#include "update/qnetworkreplyex.h"

QNetworkReplyEx::QNetworkReplyEx(QNetworkReply *reply, int milliseconds)
    : m_reply(reply)
{
    m_timerId = startTimer(milliseconds);
    connect(m_reply, &QNetworkReply::finished, this, &QNetworkReplyEx::onReplyFinish);
}

QNetworkReplyEx::~QNetworkReplyEx()
{
    stopTimer();
}

QNetworkReply::NetworkError QNetworkReplyEx::error() const
{
    return m_timedOut ? QNetworkReply::TimeoutError : m_reply->error();
}

int QNetworkReplyEx::httpStatus() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray QNetworkReplyEx::readAll()
{
    return m_reply->readAll();
}

void QNetworkReplyEx::onReplyFinish()
{
    stopTimer();
    emit finished();
    m_reply->deleteLater();
}

void QNetworkReplyEx::timerEvent(QTimerEvent *)
{
    if (m_timerId != 0 && m_reply->isRunning()) {
        // Set before abort(), which emits the reply's finished signal at once, so that error()
        // already reports the time-out to the receiver.
        m_timedOut = true;
        m_reply->abort(); // finishes the reply, which runs onReplyFinish
    }
    stopTimer();
}

void QNetworkReplyEx::stopTimer()
{
    if (m_timerId == 0)
        return;
    killTimer(m_timerId);
    m_timerId = 0;
}
