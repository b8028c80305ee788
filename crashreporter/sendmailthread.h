#pragma once

#include "crashreport.h"
#include "reportaccount.h"
#include "reportdelivery.h"

#include <QString>
#include <QThread>

#include <memory>
#include <optional>

class QLockFile;

// Keeps the crash report in the outbox and mails it from its own thread; a delivered report
// leaves the outbox, one that is not stays for the next start of the launcher. When the outbox
// cannot take the report it is mailed from the temporary folder as it lies. sendMailResult
// comes exactly once per run.
class SendMailThread final : public QThread
{
    Q_OBJECT

public:
    static constexpr int defaultRetryPause = ReportDelivery::defaultRetryPause;

    SendMailThread(QObject *parent, const QString &account, const QString &description,
                   const ReportAccount &reportAccount);
    ~SendMailThread() override;

    void setRetryPause(int milliseconds) { m_retryPause = milliseconds; }

signals:
    void sendMailResult(bool ok);

protected:
    void run() override;

private:
    std::optional<CrashReport> keep(QString *reportFolder);
    CrashReport reportFromTemporaryFolder() const;

    const QString m_account;
    const QString m_description;
    const ReportAccount m_reportAccount;
    int m_retryPause = defaultRetryPause;
    // Held while the report is written and sent, so that no other sender takes it meanwhile.
    std::unique_ptr<QLockFile> m_claim;
};
