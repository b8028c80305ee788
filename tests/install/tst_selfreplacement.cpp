/*
 * Runs the launcher's replacement of its own program file inside a sandboxed install folder.
 * Before every test, and every data row, init() enters a new sandbox and puts a placeholder
 * launcher there. The replacement tests place a pending launcher beside it under the suffix .tmp,
 * call completePending() and compare the folder with what it should hold afterwards. Another test
 * checks only the quoting of arguments, by joining a list and splitting it again.
 */
#include "install/argumentquoting.h"
#include "packagefixture.h"
#include "platform.h"
#include "sandbox.h"
#include "install/selfreplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace PackageFixture;

class TestSelfReplacement final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void joinedArgumentsSplitBack_data();
    void joinedArgumentsSplitBack();
    void startsThePendingLauncherWithTheSameArguments();
    void goesOnWhenTheLauncherCannotBeRenamed();
    void putsBackALauncherThatCannotStart();

private:
    QString launcher() const
    {
        return m_sandbox->installFolder() + QStringLiteral("/TovaLogin.exe");
    }
    // The marker lies outside the install folder, so it does not show up in the folder snapshots.
    QString record() const { return m_sandbox->root() + QStringLiteral("/new-launcher-ran"); }

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestSelfReplacement::init()
{
    // The new sandbox is built before the assignment destroys the previous one, so enter() has to
    // come after both.
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    QVERIFY(writeFile(launcher(), "running launcher", programMode));
}

void TestSelfReplacement::joinedArgumentsSplitBack_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("none") << QStringList();
    QTest::newRow("plain") << QStringList{"Cancel", "x"};
    QTest::newRow("blanks and tabs") << QStringList{"two words", "tab\there"};
    // An empty argument must stay an element of its own, or two arguments would come back as one.
    QTest::newRow("empty") << QStringList{"", "after empty"};
    QTest::newRow("quotes") << QStringList{"say \"hi\"", "\""};
    QTest::newRow("backslashes") << QStringList{"C:\\Program Files\\", "a\\\\b", "\\\"x\\"};
}

void TestSelfReplacement::joinedArgumentsSplitBack()
{
    QFETCH(QStringList, arguments);
    QStringList split;
    for (const std::string &argument :
         tova::platform::splitCommandLine(ArgumentQuoting::join(arguments).toStdString()))
        split << QString::fromStdString(argument);
    QCOMPARE(split, arguments);
}

void TestSelfReplacement::startsThePendingLauncherWithTheSameArguments()
{
    // The script writes to a .part file and renames it, so the record appears complete and its
    // mere existence is enough to wait for.
    const QByteArray newLauncher = "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record().toUtf8()
                                   + ".part'\nmv '" + record().toUtf8() + ".part' '"
                                   + record().toUtf8() + "'\n";
    QVERIFY(writeFile(launcher() + QStringLiteral(".tmp"), newLauncher, programMode));
    const QStringList arguments{"Cancel", "two words", "say \"hi\""};

    // A counter rather than a flag, so that a second release would be noticed.
    int released = 0;
    const auto release = [&released] { ++released; };
    QVERIFY(SelfReplacement::completePending(m_sandbox->installFolder(), arguments, release));
    QCOMPARE(released, 1); // the new launcher must be able to take the folder's lock
    // The new launcher is a separate process that may still be running when completePending()
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record()), 10000);
    QFile file(record());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The shell's printf repeats its format for each argument, which gives Cancel|two words|say
    // "hi"| with a bar after the last one too.
    QCOMPARE(file.readAll(), arguments.join(QLatin1Char('|')).toUtf8() + '|');
    const auto replaced = snapshot(m_sandbox->installFolder());
    QCOMPARE(replaced.keys(), QStringList({"TovaLogin.exe", "TovaLogin.exe.old"}));
    QVERIFY(replaced.value("TovaLogin.exe").endsWith(newLauncher));
    QVERIFY(replaced.value("TovaLogin.exe.old").endsWith("running launcher"));

    // With nothing pending, the second call reports false and releases nothing, but it does delete
    // the .old file left by the first.
    QVERIFY(!SelfReplacement::completePending(m_sandbox->installFolder(), arguments, release));
    QCOMPARE(released, 1);
    QCOMPARE(snapshot(m_sandbox->installFolder()).keys(), QStringList({"TovaLogin.exe"}));
}

// An old launcher that cannot be deleted (here a folder stands in its place) blocks the rename.
void TestSelfReplacement::goesOnWhenTheLauncherCannotBeRenamed()
{
    QVERIFY(writeFile(launcher() + QStringLiteral(".tmp"), "#!/bin/sh\n", programMode));
    QVERIFY(writeFile(launcher() + QStringLiteral(".old/held"), "held"));
    const auto before = snapshot(m_sandbox->installFolder());

    bool released = false;
    QVERIFY(!SelfReplacement::completePending(m_sandbox->installFolder(), {},
                                              [&released] { released = true; }));
    // The caller carries on as the launcher after a false result, so it must still hold the lock.
    QVERIFY(!released);
    QCOMPARE(snapshot(m_sandbox->installFolder()), before);
}

// Not executable and no desktop opener on PATH: the start fails after both renames.
void TestSelfReplacement::putsBackALauncherThatCannotStart()
{
    QVERIFY(writeFile(launcher() + QStringLiteral(".tmp"), "not a program"));
    const auto before = snapshot(m_sandbox->installFolder());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", m_sandbox->root().toUtf8());

    const bool started = SelfReplacement::completePending(m_sandbox->installFolder(), {}, [] {});
    // PATH is restored before the checks, because a failing QVERIFY leaves the function at once
    // and later tests would inherit the changed value.
    qputenv("PATH", path);
    QVERIFY(!started);
    // Both renames are undone: the pending file is .tmp again and the old launcher has its own
    // name back.
    QCOMPARE(snapshot(m_sandbox->installFolder()), before);
}

QTEST_GUILESS_MAIN(TestSelfReplacement)
#include "tst_selfreplacement.moc"
