#pragma once

#include "reportaccount.h"
#include "reportdelivery.h"

#include <QDialog>
#include <QString>

class IgnoreMouseFilter;
class QApplication;
class SendMailThread;
class QTimer;

namespace Ui {
class TovaCrashReporterClass;
}

// The apology shown after a crash: a description box and the choices to send the report and to
// restart the client. OK mails the report in the background (when asked), tells the user only
// of a failure, restarts the launcher (when asked) and ends; a watchdog started by OK ends the
// process in any case, once a report being copied into the outbox is whole.
class TovaCrashReporter final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int defaultWatchdogInterval = 30000; // milliseconds

    // account names where the report comes from; reportAccount is where it goes.
    TovaCrashReporter(QApplication *application, const QString &account,
                      const ReportAccount &reportAccount, QWidget *parent = nullptr,
                      Qt::WindowFlags flags = {});
    ~TovaCrashReporter() override;

    void setWatchdogInterval(int milliseconds);
    // The mail worker's pauses and reply limits.
    void setLimits(const ReportDelivery::Limits &limits) { m_limits = limits; }

public slots:
    void okClicked();
    void onSendMailResult(bool ok);
    void exitProcess();

private:
    void startSending();

    Ui::TovaCrashReporterClass *m_form;
    QApplication *m_application;
    const QString m_account;
    const ReportAccount m_reportAccount;
    IgnoreMouseFilter *m_filter;
    QTimer *m_watchdog;
    ReportDelivery::Limits m_limits;
    SendMailThread *m_worker = nullptr;
};
