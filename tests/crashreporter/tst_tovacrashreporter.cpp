/*
 * Drives the crash report dialog through real clicks and keys and checks what it shows, what it
 * sends, whether it restarts the launcher and how it ends. Each test gets a fresh sandbox in
 * init(), builds its dialog with makeDialog() against a port that refuses, stays silent or follows
 * a script, and then clicks OK. Exits requested through the platform layer are collected in
 * m_exits instead of ending the test program, so state can still be inspected afterwards. Launcher
 * starts are read back from a record file in the sandbox. cleanup() must release the worker before
 * the dialog goes, since the worker is the dialog's child.
 */
#include "sandbox.h"
#include "scriptedsmtpserver.h"

#include "launcherrestart.h"
#include "crashreport.h"
#include "pendingreportsender.h"
#include "platform.h"
#include "reporterstartup.h"
#include "reportoutbox.h"
#include "sendmailthread.h"
#include "tovacrashreporter.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTranslator>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Counts the events of chosen types that reach a widget past the application's filters.
class EventCounter final : public QObject
{
public:
    // Qt runs the application's event filters before those of the object itself, so an event that
    // an application filter swallows never gets here and is not counted. The filter goes away with
    // the counter, which can therefore live on the stack.
    explicit EventCounter(QObject *watched) { watched->installEventFilter(this); }
    int count(QEvent::Type type) const { return m_counts.value(type); }

protected:
    // Returning false passes the event on, so counting does not change what the widget does with
    // it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        ++m_counts[event->type()];
        return false;
    }

private:
    QHash<QEvent::Type, int> m_counts;
};

// Filled in by the timer in answerFailureBox(), so it must outlive the wait for the dialog's
// result. If no box ever opens, the texts stay empty and the count stays -1, which no expected
// value matches.
struct FailureBox
{
    QString title;
    QString text;
    int launcherStartsBefore = -1;
};

} // namespace

// The dialog as the user meets it. The launcher it restarts is the stand-in client, copied
// beside this test program as TovaLogin.exe at build time; it records every start in the
// sandbox.
class TestTovaCrashReporter final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAsDesigned_data();
    void formAsDesigned();
    void textsInEachLanguage_data();
    void textsInEachLanguage();
    void bothUncheckedEndsAtOnce();
    void restartWithoutSending();
    void clicksAndKeysIgnoredWhileSending();
    void failedSendShowsBoxThenRestarts();
    void watchdogEndsProcess();
    void watchdogIdleBeforeOkThenThirtySeconds();
    void watchdogDuringSlowReplyKeepsReport();
    void watchdogWaitsForCopyIntoOutbox();
    void closingByFrameEndsWithoutRestart_data();
    void closingByFrameEndsWithoutRestart();

private:
    TovaCrashReporter *makeDialog(quint16 serverPort);
    quint16 refusingPort();
    quint16 silentPort();
    void answerFailureBox(FailureBox *box);
    int runEventLoop(const std::function<void()> &action);
    QList<QByteArray> launcherStarts() const;
    int launcherStartsBeforeControl();

    std::unique_ptr<Sandbox> m_sandbox;
    std::unique_ptr<TovaCrashReporter> m_dialog;
    // A member, because it must go on listening after silentPort() returns. cleanup() closes it so
    // that the next test can listen again.
    QTcpServer m_silentServer;
    QTranslator m_translator;
    // Statuses in the order they were requested. The watchdog repeats and the process lives on
    // here, so there may be more than one entry; the tests look at the first.
    QList<int> m_exits;
};

// Qt Test calls this before each test function and again for each data row, so rows share neither
// sandbox nor exit list.
void TestTovaCrashReporter::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    qputenv("TOVA_STANDIN_RECORD", QFile::encodeName(m_sandbox->root() + "/launcher.calls"));
    m_exits.clear();
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
}

// A worker still waiting on the silent server is let go: the server closes, the remaining
// attempts are refused at once, and the worker ends before the dialog is destroyed.
void TestTovaCrashReporter::cleanup()
{
    // Dropping the accepted sockets ends the wait for a greeting that a worker may be in. Closing
    // the server afterwards makes its further attempts fail instead of waiting again.
    while (QTcpSocket *connection = m_silentServer.nextPendingConnection())
        delete connection;
    m_silentServer.close();
    if (m_dialog) {
        // Destroying a QThread that still runs aborts the program, so every worker has to be
        // finished before the dialog, its parent, is reset.
        for (SendMailThread *worker : m_dialog->findChildren<SendMailThread *>())
            QVERIFY(worker->wait(30000));
        m_dialog.reset();
    }
    // Override cursors form a stack, and a test that stops in the middle of sending leaves the
    // wait cursor on it. It would make the cursor checks of later tests fail.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Without this the language of one row would carry over into later tests that expect the
    // English texts. Removing a translator that was never installed does no harm.
    QCoreApplication::removeTranslator(&m_translator);
    // Comes after the dialog and its watchdog timer are gone, so no timeout can fire without the
    // interceptor in place.
    tova::platform::setExitInterceptor(nullptr);
}

// The fixture keeps ownership; the returned pointer is valid until cleanup() or the next call. The
// limits are set before any click can start a worker, and the short pause keeps the retries
// against a refusing port within the time the tests wait.
TovaCrashReporter *TestTovaCrashReporter::makeDialog(quint16 serverPort)
{
    ReportAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = serverPort;
    m_dialog = std::make_unique<TovaCrashReporter>(qApp, QStringLiteral("alice@tova.example"),
                                                   account);
    DeliveryLimits limits;
    limits.retryPause = 1;
    m_dialog->setLimits(limits);
    m_dialog->show();
    return m_dialog.get();
}

// Listening without a port number lets the system choose a free one. Once the local server is
// destroyed nobody listens there, so a connection is refused at once rather than timing out.
// Returns 0 if listening fails.
quint16 TestTovaCrashReporter::refusingPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort(); // closed again when the server goes
}

// Accepts connections and never says a word, so the worker waits for its greeting.
quint16 TestTovaCrashReporter::silentPort()
{
    // Usable once per test, as listen() fails on a server that is already listening and the result
    // is then 0. Tests learn that the worker has connected from hasPendingConnections().
    return m_silentServer.listen(QHostAddress::LocalHost) ? m_silentServer.serverPort() : 0;
}

// Answers the failure box from a timer once it is open, noting what it said and whether the
// launcher had been started by then.
void TestTovaCrashReporter::answerFailureBox(FailureBox *box)
{
    // Has to be called before the click that leads to the failure. As a child of the dialog, the
    // timer cannot outlive it; this also makes it a second direct timer child, so tests that look
    // up the watchdog by type do not use this helper.
    auto *poll = new QTimer(m_dialog.get());
    connect(poll, &QTimer::timeout, this, [this, box, poll] {
        auto *messageBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!messageBox)
            return;
        // Stopped before anything else, because launcherStartsBeforeControl() runs the event loop
        // while it waits and another timeout would enter this function again.
        poll->stop();
        box->title = messageBox->windowTitle();
        box->text = messageBox->text();
        // Counted while the box is still open, so a launcher started before the user has answered
        // would show up here as 1 or more.
        box->launcherStartsBefore = launcherStartsBeforeControl();
        QTest::mouseClick(messageBox->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll->start(10);
}

// Runs the application's event loop as start-up does, with action as its first event. Returns
// the loop's exit code, or -1 when the loop has not ended within ten seconds.
int TestTovaCrashReporter::runEventLoop(const std::function<void()> &action)
{
    // A local timer, so a loop that ends in time takes the bound with it and no late exit(-1)
    // reaches a later loop.
    QTimer bound;
    bound.setSingleShot(true);
    connect(&bound, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    bound.start(10000);
    // The action is queued rather than called directly because a request to quit made before
    // exec() has no effect. A dialog that ends within the click must do so with the loop already
    // running.
    QTimer::singleShot(0, this, action);
    return QCoreApplication::exec();
}

// One entry for each recorded start, oldest first, and an empty list while no record exists. The
// newline at the end of the file yields an empty piece that is removed: "[]\n" splits into "[]"
// and "", which leaves one start.
QList<QByteArray> TestTovaCrashReporter::launcherStarts() const
{
    QFile record(m_sandbox->root() + "/launcher.calls");
    if (!record.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = record.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// Starts of the launcher recorded before a control start made now: the control passes an
// argument, so its line tells when every earlier start would have been recorded too.
int TestTovaCrashReporter::launcherStartsBeforeControl()
{
    // The position of the control's line is the number of starts before it: a record of [] and
    // then ["control"] gives 1, the control alone gives 0. Failure to start it, or ten seconds
    // without its line, gives -1 and so cannot pass for "none". The control stays in the record,
    // so a second call in the same test would find the first one again.
    const std::string launcher = LauncherRestart::launcherPath(tova::platform::programPath());
    if (!tova::platform::shellOpen(launcher, "control", std::string()))
        return -1;
    const QByteArray control = R"(["control"])";
    if (!QTest::qWaitFor([&] { return launcherStarts().contains(control); }, 10000))
        return -1;
    return int(launcherStarts().indexOf(control));
}

// One row for each widget, with its position relative to its parent. The description and the OK
// button end on the same right edge: 40 + 361 and 326 + 75 are both 401.
void TestTovaCrashReporter::formAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("warning image") << "warningImgLabel"
        << QByteArray("QLabel") << QRect(25, 25, 42, 42);
    QTest::newRow("apology") << "label" << QByteArray("QLabel") << QRect(90, 25, 320, 55);
    QTest::newRow("send") << "sendReportCheckBox"
        << QByteArray("QCheckBox") << QRect(40, 90, 141, 31);
    QTest::newRow("restart") << "restartTovaCheckBox"
        << QByteArray("QCheckBox") << QRect(40, 120, 141, 31);
    QTest::newRow("prompt") << "label_2" << QByteArray("QLabel") << QRect(40, 160, 261, 21);
    QTest::newRow("description") << "describeTextEdit"
        << QByteArray("QTextEdit") << QRect(40, 180, 361, 121);
    QTest::newRow("ok") << "okPushButton" << QByteArray("QPushButton") << QRect(326, 320, 75, 23);
}

void TestTovaCrashReporter::formAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QRect, geometry);
    TovaCrashReporter *dialog = makeDialog(refusingPort());
    QCOMPARE(dialog->objectName(), "TovaCrashReporterClass");
    // Equal minimum, maximum and current sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog->size(), QSize(440, 370));
    QCOMPARE(dialog->minimumSize(), QSize(440, 370));
    QCOMPARE(dialog->maximumSize(), QSize(440, 370));
    QVERIFY(!dialog->windowIcon().isNull());
    // Flags that keep Qt from adding its own hints show what the constructor adds to them.
    const Qt::WindowFlags given = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint;
    const Qt::WindowFlags added = Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    // Checks the premise of the next comparison: a plain QDialog with the same flags has neither
    // hint. If Qt added them by itself, finding them on the reporter would prove nothing about its
    // constructor.
    QVERIFY(!QDialog(nullptr, given).windowFlags().testAnyFlags(added));
    const TovaCrashReporter custom(qApp, QString(), ReportAccount(), nullptr, given);
    QCOMPARE(custom.windowFlags(), given | added);

    auto *widget = dialog->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->metaObject()->className(), className);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());
    // Both check boxes start ticked, so a bare click on OK sends the report and restarts the
    // launcher. Later tests rely on this and only untick what they do not want.
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        QVERIFY(box->isChecked());
    if (auto *label = qobject_cast<QLabel *>(widget); label && name == "warningImgLabel")
        QVERIFY(!label->pixmap().isNull());
}

void TestTovaCrashReporter::textsInEachLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("texts"); // title, apology, send, restart, prompt, OK
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("boxText");
    QTest::newRow("en") << "en"
                        << QStringList{"TovaCrashReporter",
                                       "Tova has crashed. We are sorry. We have generate a crash "
                                       "report for that. please send it to us to help improve "
                                       "Tova. Thank you very much!",
                                       "send report to us", "restart Tova",
                                       "Describe what happened:", "OK"}
                        << "Error" << "send error report failed.";
    QTest::newRow("zh_cn") << "zh_cn"
                           << QStringList{"Tova错误报告",
                                          "Tova运行遇到未知错误。我们对此引起的不便深表歉意。"
                                          "我们已经产生了一个关于此错误的报告。"
                                          "我们希望您选择发送此报告给我们以帮助改善Tova的质量。",
                                          "发送错误报告", "重启Tova",
                                          "错误描述（如何发生这个错误的）：", "确定"}
                           << "错误" << "对不起，发送错误报告失败。";
    // The traditional table leaves the failure message in English.
    QTest::newRow("zh_tw") << "zh_tw"
                           << QStringList{"Tova錯誤報告",
                                          "Tova運行遇到未知錯誤。我們對此引起的不便深表歉意。"
                                          "我們已經產生了一個關於此錯誤的報告。"
                                          "我們希望您選擇發送此報告給我們以幫助改善Tova的質量。\n",
                                          "發送錯誤報告", "重啟Tova",
                                          "錯誤描述（如何發生這個錯誤的）", "確定"}
                           << "錯誤" << "send error report failed.";
}

void TestTovaCrashReporter::textsInEachLanguage()
{
    QFETCH(QString, language);
    QFETCH(QStringList, texts);
    // Installed before the dialog is built, so its texts do not depend on the dialog reacting to a
    // later language change.
    ReporterStartup::installTranslator(*qApp, m_translator, language);
    TovaCrashReporter *dialog = makeDialog(refusingPort());
    const QStringList shown{dialog->windowTitle(),
                            dialog->findChild<QLabel *>("label")->text(),
                            dialog->findChild<QCheckBox *>("sendReportCheckBox")->text(),
                            dialog->findChild<QCheckBox *>("restartTovaCheckBox")->text(),
                            dialog->findChild<QLabel *>("label_2")->text(),
                            dialog->findChild<QPushButton *>("okPushButton")->text()};
    QCOMPARE(shown, texts);

    // With the restart unticked and the port refusing, the failed send alone leads to the box, and
    // the dialog starts no launcher.
    dialog->findChild<QCheckBox *>("restartTovaCheckBox")->setChecked(false);
    FailureBox box;
    // Must be running before the click: the box is modal and waits for an answer, and only this
    // timer gives one.
    answerFailureBox(&box);
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    QTEST(box.title, "boxTitle");
    QTEST(box.text, "boxText");
}

void TestTovaCrashReporter::bothUncheckedEndsAtOnce()
{
    TovaCrashReporter *dialog = makeDialog(refusingPort());
    dialog->findChild<QCheckBox *>("sendReportCheckBox")->setChecked(false);
    dialog->findChild<QCheckBox *>("restartTovaCheckBox")->setChecked(false);
    // Neither Accepted (1) nor Rejected (0), so the check below cannot pass unless the action ran.
    // Reading the result inside the action, straight after the click, shows that the dialog ended
    // without waiting for a later event.
    int resultAtOnce = -1;
    const int status = runEventLoop([&] {
        QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
        resultAtOnce = dialog->result();
    });

    // Ended within the click: no worker, no cursor left, and the event loop ended with 0.
    QCOMPARE(status, 0);
    QCOMPARE(resultAtOnce, int(QDialog::Accepted));
    QVERIFY(!dialog->findChild<SendMailThread *>());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(launcherStartsBeforeControl(), 0);
    QVERIFY(m_exits.isEmpty());
}

void TestTovaCrashReporter::restartWithoutSending()
{
    TovaCrashReporter *dialog = makeDialog(refusingPort());
    dialog->findChild<QCheckBox *>("sendReportCheckBox")->setChecked(false);
    // Typed so that the missing description file at the end means something: without sending, the
    // text must not be written out.
    QTest::keyClicks(dialog->findChild<QTextEdit *>("describeTextEdit"), "not used");
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);

    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->findChild<SendMailThread *>());
    // The launcher is a process of its own and writes its line some time after the click, hence
    // the wait, although the dialog's result is already set.
    QTRY_COMPARE(launcherStarts(), QList<QByteArray>{"[]"}); // no arguments
    QVERIFY(!QFile::exists(m_sandbox->temp() + "/tovacrash.desc"));
}

void TestTovaCrashReporter::clicksAndKeysIgnoredWhileSending()
{
    // The silent server holds the worker at its greeting, so the dialog stays in its sending state
    // for as long as the checks take.
    TovaCrashReporter *dialog = makeDialog(silentPort());
    auto *description = dialog->findChild<QTextEdit *>("describeTextEdit");
    auto *restart = dialog->findChild<QCheckBox *>("restartTovaCheckBox");
    auto *ok = dialog->findChild<QPushButton *>("okPushButton");
    description->setPlainText("before");
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTRY_VERIFY(m_silentServer.hasPendingConnections()); // the worker waits for the greeting

    // Mouse events for a QTextEdit go to its viewport, not to the edit itself, so the counter has
    // to sit there.
    const EventCounter reachedDescription(description->viewport());
    const EventCounter reachedRestart(restart);
    QTest::mouseClick(restart, Qt::LeftButton);
    QTest::mouseDClick(description->viewport(), Qt::LeftButton);
    QTest::keyClicks(description, "typed");
    QTest::keyClick(ok, Qt::Key_Space);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The counter-check: a plain move is not blocked and must arrive once. That also shows that
    // the zeros for clicks come from the dialog's filter and not from a counter that sees nothing.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), description->mapToGlobal(QPointF(5, 5)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(description->viewport(), &move);

    QVERIFY(restart->isChecked());
    QCOMPARE(description->toPlainText(), "before");
    // Space and a click on OK would each have started another worker if they had reached the
    // button.
    QCOMPARE(dialog->findChildren<SendMailThread *>().size(), 1);
    QCOMPARE(reachedRestart.count(QEvent::MouseButtonPress), 0);
    QCOMPARE(reachedRestart.count(QEvent::MouseButtonRelease), 0);
    QCOMPARE(reachedDescription.count(QEvent::MouseButtonDblClick), 0);
    QCOMPARE(reachedDescription.count(QEvent::MouseMove), 1);
    // 0 is the initial result but also the value of Rejected, so the visibility check is needed to
    // show that the dialog has not been closed.
    QCOMPARE(dialog->result(), 0);
    QVERIFY(dialog->isVisible());
}

void TestTovaCrashReporter::failedSendShowsBoxThenRestarts()
{
    TovaCrashReporter *dialog = makeDialog(refusingPort());
    FailureBox box;
    answerFailureBox(&box);
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);

    QTRY_COMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(box.text, "send error report failed.");
    QCOMPARE(box.launcherStartsBefore, 0);
    // The order is the point: the control was started while the box was open, and the dialog's own
    // start, without arguments, follows only after the answer.
    QTRY_COMPARE(launcherStarts(), (QList<QByteArray>{R"(["control"])", "[]"}));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(m_exits.isEmpty());
}

void TestTovaCrashReporter::watchdogEndsProcess()
{
    TovaCrashReporter *dialog = makeDialog(silentPort());
    // Shortened before the click, because the click is what starts the watchdog. The silent server
    // makes sure that the send cannot finish first.
    dialog->setWatchdogInterval(50);
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);

    QTRY_VERIFY(!m_exits.isEmpty());
    QCOMPARE(m_exits.first(), 0);
    QCOMPARE(dialog->result(), 0); // the worker was still waiting for the server
    // The interceptor returned instead of ending the process, so the worker is still waiting here;
    // cleanup() lets it go.
    QVERIFY(dialog->findChild<SendMailThread *>()->isRunning());
}

void TestTovaCrashReporter::watchdogIdleBeforeOkThenThirtySeconds()
{
    TovaCrashReporter *dialog = makeDialog(silentPort());
    // Only direct children are searched, which leaves out timers belonging to the widgets inside
    // the dialog. The single hit must be the watchdog.
    const QList<QTimer *> timers = dialog->findChildren<QTimer *>(QString(),
                                                                  Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QTimer *watchdog = timers.first();
    QVERIFY(!watchdog->isActive());
    QCOMPARE(watchdog->interval(), 30000);

    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
    QVERIFY(watchdog->isActive());
    // It has to repeat: a timeout that comes while the report is still being copied does not end
    // the program, and a later one must.
    QVERIFY(!watchdog->isSingleShot());
    QCOMPARE(watchdog->interval(), 30000);
    // More than 25 of the 30 seconds left shows that the countdown began with the click, with five
    // seconds to spare for a slow machine.
    QVERIFY2(watchdog->remainingTime() > 25000, qPrintable(QString::number(
                                                    watchdog->remainingTime())));
    QVERIFY(m_exits.isEmpty());
}

// The server takes the whole mail and never answers the final "." while the watchdog ends the
// program: the report stays in the outbox, whole, and the next run without a window sends it
// again with the same Message-ID, as the server may never have kept the first copy.
void TestTovaCrashReporter::watchdogDuringSlowReplyKeepsReport()
{
    QFile dump(m_sandbox->temp() + "/tovacrash.dmp");
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write(QByteArray(300000, 'd'));
    dump.close();
    // The replies in the order of the SMTP session: greeting, hello, two login prompts, login
    // accepted, sender, recipient, and leave to send the data. The list ends there, so the "."
    // that closes the mail gets no answer.
    const QByteArrayList untilData{"220 ready\r\n", "250 hello\r\n", "334 VXNlcm5hbWU6\r\n",
                                   "334 UGFzc3dvcmQ6\r\n", "235 welcome\r\n", "250 from\r\n",
                                   "250 to\r\n", "354 go on\r\n"};
    // On the heap so that the test can destroy it midway and break the connection the worker is
    // waiting on.
    auto server = std::make_unique<ScriptedSmtpServer>(untilData);
    TovaCrashReporter *dialog = makeDialog(server->port());
    dialog->findChild<QTextEdit *>("describeTextEdit")->setPlainText("slow line");
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server->finishedMessages(), 1, 20000);
    // Shortened only once the whole mail has arrived; earlier, the watchdog could end the send
    // before the case under test was reached.
    dialog->setWatchdogInterval(1);

    QTRY_VERIFY(!m_exits.isEmpty());
    QCOMPARE(m_exits.first(), 0);
    QCOMPARE(dialog->result(), 0);
    const QStringList reports = ReportOutbox().reports();
    QCOMPARE(reports.size(), 1);
    std::optional<CrashReport> report = CrashReport::read(reports.first());
    QVERIFY(report);
    // The dump comes first in the report's files and the description last. Its text and the dump's
    // full 300000 bytes show that nothing was cut short.
    QFile description(report->files.last());
    QVERIFY(description.open(QIODevice::ReadOnly));
    QCOMPARE(description.readAll(), "slow line");
    QCOMPARE(QFileInfo(report->files.first()).size(), 300000);

    // Here the process lives on: the server goes, and with it the worker's wait.
    const QByteArray firstCopy = server->messages().first();
    server.reset();
    // The first sender must have finished before the second takes up the same report.
    QVERIFY(dialog->findChild<SendMailThread *>()->wait(30000));
    // The same session with the missing last answer added, so this time the mail is accepted and
    // the report leaves the outbox.
    ScriptedSmtpServer accepting(untilData + QByteArrayList{"250 queued\r\n"});
    ReportAccount account;
    account.host = QStringLiteral("127.0.0.1");
    account.port = accepting.port();
    QCOMPARE(PendingReportSender(ReportOutbox(), account).run(), 1);
    QCOMPARE(ReportOutbox().reports(), QStringList());
    // Takes up to 60 bytes from the field name on: 12 for "Message-ID: " and 48 of the value. If
    // the field were absent, indexOf() would give -1 and the piece would come from the start of
    // the mail, which the check on the next line catches.
    const QByteArray idField = firstCopy.mid(firstCopy.indexOf("Message-ID: "), 60);
    QVERIFY(idField.startsWith("Message-ID: <"));
    QVERIFY(accepting.messages().first().contains(idField));
}

// The watchdog fires while the worker copies a crash file that it cannot open yet (a pipe that
// nobody writes): the program ends only once the copy in the outbox is whole.
void TestTovaCrashReporter::watchdogWaitsForCopyIntoOutbox()
{
    const QByteArray pipePath = QFile::encodeName(m_sandbox->temp() + "/tovacrash.dmp");
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the worker
    // inside its copy for as long as the test wants.
    QCOMPARE(::mkfifo(pipePath.constData(), 0600), 0);
    TovaCrashReporter *dialog = makeDialog(silentPort());
    auto *watchdog = dialog->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
    QSignalSpy fired(watchdog, &QTimer::timeout);
    QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
    QTRY_COMPARE(ReportOutbox().reports().size(), 1); // the copy has begun
    dialog->setWatchdogInterval(1);
    // Two timeouts, not one, so that the dialog has certainly handled at least one of them before
    // the test checks that no exit was requested.
    QTRY_VERIFY(fired.count() >= 2);
    QVERIFY(m_exits.isEmpty());

    QFile pipe(QFile::decodeName(pipePath));
    // Opening for writing releases the blocked reader, and closing without a byte gives it end of
    // file, so the copy completes with an empty dump.
    QVERIFY(pipe.open(QIODevice::WriteOnly)); // lets the copy open the pipe and go on
    pipe.close();

    QTRY_VERIFY(!m_exits.isEmpty());
    QCOMPARE(m_exits.first(), 0);
    // A report that can be read back shows that the copy was complete when the exit was requested.
    QVERIFY(CrashReport::read(ReportOutbox().reports().first()));
}

void TestTovaCrashReporter::closingByFrameEndsWithoutRestart_data()
{
    QTest::addColumn<bool>("whileSending");
    QTest::newRow("before OK") << false;
    QTest::newRow("while sending") << true;
}

// The restart box stays ticked in both rows, so the missing launcher start comes from the way the
// dialog was closed.
void TestTovaCrashReporter::closingByFrameEndsWithoutRestart()
{
    QFETCH(bool, whileSending);
    TovaCrashReporter *dialog = makeDialog(silentPort());
    if (whileSending) {
        QTest::mouseClick(dialog->findChild<QPushButton *>("okPushButton"), Qt::LeftButton);
        QTRY_VERIFY(m_silentServer.hasPendingConnections());
    }
    // What the frame's close button sends; the filter lets it through.
    const int status = runEventLoop([dialog] { dialog->close(); });

    // 0 rather than the -1 of the time limit: closing the dialog ended the loop. The result alone
    // could not tell, since Rejected equals its initial value.
    QCOMPARE(status, 0);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(launcherStartsBeforeControl(), 0);
    // Even with a worker still waiting on the server, the dialog leaves through the event loop and
    // not through the watchdog's exit.
    QVERIFY(m_exits.isEmpty());
}

// Creates a full QApplication, which the widgets, cursors and modal boxes in these tests need.
QTEST_MAIN(TestTovaCrashReporter)
#include "tst_tovacrashreporter.moc"
