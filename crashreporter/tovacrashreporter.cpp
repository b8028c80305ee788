#include "tovacrashreporter.h"
#include "ui_tovacrashreporter.h"

#include "ignoremousefilter.h"
#include "launcherrestart.h"
#include "platform.h"
#include "sendmailthread.h"
#include "sharppixmap.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

TovaCrashReporter::TovaCrashReporter(QApplication *application, const QString &account,
                                     const ReportAccount &reportAccount, QWidget *parent,
                                     Qt::WindowFlags flags)
    : QDialog(parent, flags | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
      m_form(new Ui::TovaCrashReporterClass), m_application(application), m_account(account),
      m_reportAccount(reportAccount), m_filter(new IgnoreMouseFilter(this)),
      m_watchdog(new QTimer(this))
{
    m_form->setupUi(this);
    setWindowTitle(tr("TovaCrashReporter"));
    // Set here rather than in the form, so that a 200 % screen gets the image drawn for it.
    m_form->warningImgLabel->setPixmap(
        tova::sharpPixmap(QStringLiteral(":/TovaCrashReporter/Resources/warning_img.png")));
    connect(m_form->okPushButton, &QPushButton::clicked, this, &TovaCrashReporter::okClicked);
    m_watchdog->setInterval(defaultWatchdogInterval);
    connect(m_watchdog, &QTimer::timeout, this, &TovaCrashReporter::exitProcess);
}

TovaCrashReporter::~TovaCrashReporter()
{
    delete m_form;
}

void TovaCrashReporter::setWatchdogInterval(int milliseconds)
{
    m_watchdog->setInterval(milliseconds);
}

void TovaCrashReporter::okClicked()
{
    m_watchdog->start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_application->installEventFilter(m_filter);
    if (!m_form->sendReportCheckBox->isChecked()) {
        onSendMailResult(true);
        return;
    }
    startSending();
}

void TovaCrashReporter::startSending()
{
    m_worker = new SendMailThread(this, m_account, m_form->describeTextEdit->toPlainText(),
                                  m_reportAccount);
    m_worker->setLimits(m_limits);
    connect(m_worker, &SendMailThread::sendMailResult, this,
            &TovaCrashReporter::onSendMailResult);
    connect(m_worker, &SendMailThread::copyFinished, this, &TovaCrashReporter::exitProcess);
    m_worker->start();
}

void TovaCrashReporter::onSendMailResult(bool ok)
{
    QApplication::restoreOverrideCursor();
    m_application->removeEventFilter(m_filter);
    if (!ok) {
        QMessageBox::critical(nullptr, tr("Error"), tr("send error report failed."),
                              QMessageBox::Ok, QMessageBox::NoButton);
    }
    if (m_form->restartTovaCheckBox->isChecked())
        LauncherRestart::restartLauncher();
    accept();
}

// The watchdog's end: no restart and no clean-up; a worker still trying ends with the process.
// A report half copied into the outbox would be taken for a damaged one, so the end waits for
// the copy.
void TovaCrashReporter::exitProcess()
{
    if (m_worker && m_worker->holdEndForCopy())
        return;
    tova::platform::exitProcess(0);
}
