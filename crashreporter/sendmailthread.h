#pragma once

#include "crashreport.h"
#include "reportaccount.h"
#include "reportdelivery.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

class QLockFile;

// Keeps the crash report in the outbox and mails it from its own thread; a delivered report
// leaves the outbox, and one that is not, or that went out without a reply, stays for the next
// start of the launcher. When the outbox cannot
// take the report it is mailed from the temporary folder as it lies. A desk outside the fleet's
// report share, or past its bound of reports, neither mails nor keeps it (ReportPacing), and the
// result is a success all the same. sendMailResult comes exactly once per run.
class SendMailThread final : public QThread
{
    Q_OBJECT

public:
    SendMailThread(QObject *parent, const QString &account, const QString &description,
                   const ReportAccount &reportAccount);
    ~SendMailThread() override;

    void setLimits(const ReportDelivery::Limits &limits) { m_limits = limits; }

    // For the watchdog, from any thread, right before it ends the process: true while the
    // report is being copied into the outbox, and then copyFinished follows once it is whole;
    // otherwise no copy starts any more, so none is left half done.
    bool holdEndForCopy();

signals:
    void sendMailResult(bool ok);
    void copyFinished();

protected:
    void run() override;

private:
    enum class CopyState { NotStarted, Copying, Done, Barred };

    std::optional<int> admit() const;
    std::optional<CrashReport> keep(QString *reportFolder, int unreported);
    std::optional<CrashReport> copyIntoOutbox(QString *reportFolder, int unreported);
    bool beginCopy();
    void endCopy();
    CrashReport reportFromTemporaryFolder(int unreported) const;

    const QString m_account;
    const QString m_description;
    const ReportAccount m_reportAccount;
    ReportDelivery::Limits m_limits;
    // Held while the report is written and sent, so that no other sender takes it meanwhile.
    std::unique_ptr<QLockFile> m_claim;
    QMutex m_copyMutex;
    CopyState m_copyState = CopyState::NotStarted;
    bool m_endHeld = false;
};
