#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>

// Puts a time limit on one network reply: when the limit strikes first the reply is aborted and
// reported as a time-out, so that a slow server counts as an unreachable one. Created without a
// parent; the receiver of finished() schedules it for deletion.
class QNetworkReplyEx final : public QObject
{
    Q_OBJECT

public:
    QNetworkReplyEx(QNetworkReply *reply, int milliseconds);
    ~QNetworkReplyEx() override;

    QNetworkReply::NetworkError error() const;
    int httpStatus() const; // 0 when no reply came
    QByteArray readAll();

signals:
    void finished();

private slots:
    void onReplyFinish();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void stopTimer();

    QNetworkReply *m_reply;
    int m_timerId = 0;
    bool m_timedOut = false;
};
