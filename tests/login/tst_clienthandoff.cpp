/*
 * Tests the step that passes a login to the installed client: building its command line, starting
 * it, reporting a failed start, and launching the crash reporter beside it. Programs placed in a
 * fresh sandbox stand in for the client and the reporter and record the arguments they receive in
 * files that the tests read back. Starting is asynchronous, so the tests poll for those records.
 * The reporter test adds a named pipe and a second thread to prove that the hand-off returns while
 * the reporter is still running.
 */
#include "sandbox.h"

#include "constants.h"
#include "login/clienthandoff.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TestClientHandOff final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void clientReceivesTheFields_data();
    void clientReceivesTheFields();
    void missingClientIsReported();
    void startsReportSenderWithoutWaiting();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestClientHandOff::init()
{
    // Qt Test calls this before each test function and data row, so a program installed for one
    // row is gone for the next. missingClientIsReported() depends on that empty installation
    // folder.
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->enter();
}

void TestClientHandOff::commandLine_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("line");
    // The line is jid, password, remember and automatic login, joined by single blanks, with T or
    // F for the flags. Nothing is quoted: an empty password leaves two blanks in a row, and one
    // with a blank reads like two fields.
    QTest::newRow("both") << "pw" << true << true << "a@b.c pw T T";
    QTest::newRow("neither") << "pw" << false << false << "a@b.c pw F F";
    QTest::newRow("remember only") << "pw" << true << false << "a@b.c pw T F";
    QTest::newRow("empty password") << "" << true << true << "a@b.c  T T";
    QTest::newRow("blank inside, unquoted") << "p w" << false << false << "a@b.c p w F F";
}

void TestClientHandOff::commandLine()
{
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(bool, autoLogin);
    QTEST(ClientHandOff::commandLine("a@b.c", password, remember, autoLogin), "line");
}

void TestClientHandOff::clientReceivesTheFields_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("ordinary") << "secret" << QStringList{"a@b.c", "secret", "T", "F"};
    // As on Windows, a run of blanks separates once: the empty password disappears.
    QTest::newRow("empty password") << "" << QStringList{"a@b.c", "T", "F"};
}

void TestClientHandOff::clientReceivesTheFields()
{
    QFETCH(QString, password);
    QFETCH(QStringList, received);
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    QVERIFY(ClientHandOff::startClient(ClientHandOff::commandLine("a@b.c", password, true, false)));

    QFile record(m_sandbox->installFolder() + "/Tova.exe.calls");
    // startClient() returns before the client has done its work, so the test waits until the
    // record has content, not merely until it exists.
    QTRY_VERIFY(record.exists() && record.size() > 0);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonArray arguments = QJsonDocument::fromJson(record.readLine()).array();
    QCOMPARE(arguments.toVariantList(), QVariant(received).toList());
}

void TestClientHandOff::missingClientIsReported()
{
    QVERIFY(!ClientHandOff::startClient("a@b.c pw T T"));
}

// Kept reports go to the crash reporter at the hand-off, when nothing is left to install, and
// the hand-off does not wait for it: here it is a script that records its arguments and then
// waits on a pipe that only the test opens, after the hand-off has returned.
void TestClientHandOff::startsReportSenderWithoutWaiting()
{
    const QString record = m_sandbox->root() + "/reporter.calls";
    const QString pipe = m_sandbox->root() + "/release";
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QFile script(m_sandbox->installFolder() + "/" + Constants::crashReporterFileName);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The arguments are written before the script blocks on the pipe, so a filled record shows
    // that the reporter has started and has not ended yet.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record)
                 + "'\nread line < '" + QFile::encodeName(pipe) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova/crashreports/20260101-000000-000-0"));

    std::atomic<bool> returned{false};
    std::atomic<bool> clientStarted{false};
    // The hand-off runs on its own thread so that, if it did wait for the reporter, the test could
    // still time out, release the script and fail normally instead of hanging.
    std::thread handOff([&] {
        clientStarted = ClientHandOff::startClient("a@b.c pw T T");
        returned = true;
    });
    const bool started = QTest::qWaitFor([&] { return QFileInfo(record).size() > 0; }, 10000);
    const bool returnedWhileRunning = QTest::qWaitFor([&] { return returned.load(); }, 10000);
    // O_NONBLOCK makes the open fail at once when no process is reading the pipe; a plain open
    // would block here. The release has to precede join(), or a waiting hand-off would never end.
    const int release = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    if (release >= 0) {
        (void)::write(release, "\n", 1);
        ::close(release);
    }
    // Joined before the first QVERIFY, because a failing check returns from the function and
    // destroying a joinable std::thread terminates the process.
    handOff.join();

    QVERIFY(started);
    QVERIFY(returnedWhileRunning);
    QVERIFY(clientStarted);
    QFile calls(record);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    QCOMPARE(calls.readAll(), "--send-pending\n");
}

QTEST_GUILESS_MAIN(TestClientHandOff)
#include "tst_clienthandoff.moc"
