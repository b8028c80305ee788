#pragma once

#include "reportaccount.h"

#include <QString>
#include <QThread>

class MimeMessage;

// Mails the crash files and the user's description to the report mailbox from its own thread.
// Up to five attempts, each with new objects; sendMailResult comes exactly once per run.
class SendMailThread final : public QThread
{
    Q_OBJECT

public:
    static constexpr int maxAttempts = 5;
    static constexpr int defaultRetryPause = 1000; // milliseconds

    SendMailThread(QObject *parent, const QString &account, const QString &description,
                   const ReportAccount &reportAccount);

    void setRetryPause(int milliseconds) { m_retryPause = milliseconds; }

signals:
    void sendMailResult(bool ok);

protected:
    void run() override;

private:
    bool attemptDelivery();
    void addAttachments(MimeMessage &message) const;
    bool writeDescription(const QString &path) const;

    const QString m_account;
    const QString m_description;
    const ReportAccount m_reportAccount;
    int m_retryPause = defaultRetryPause;
};
