#include "filecontent.h"
#include "logcategories.h"
#include "logline.h"
#include "programlog.h"
#include "rotatinglogfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

// The log file support reads: its line format, rotation at the limit, a log that cannot be
// written, and the handler fed through the categories.
namespace {

} // namespace

class TestProgramLog final : public QObject
{
    Q_OBJECT

private slots:
    void lineFormat_data();
    void lineFormat();
    void rotatesAtLimitKeepingThreeOldFiles();
    void unwritableLogLosesOnlyTheLine_data();
    void unwritableLogLosesOnlyTheLine();
    void handlerWritesCategoriesAndHonoursRules();
};

void TestProgramLog::lineFormat_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("east of UTC") << 3600 << int(QtInfoMsg) << "Version request"
                                 << QByteArray("2026-12-15T21:49:13.007+01:00 4711 info "
                                               "tova.update Version request\n");
    QTest::newRow("UTC spelled as offset") << 0 << int(QtWarningMsg) << "x"
                                           << QByteArray("2026-12-15T20:49:13.007+00:00 4711 "
                                                         "warning tova.update x\n");
    QTest::newRow("west, half hour") << -(3 * 3600 + 1800) << int(QtDebugMsg) << "y"
                                     << QByteArray("2026-12-15T17:19:13.007-03:30 4711 debug "
                                                   "tova.update y\n");
    QTest::newRow("line breaks kept in one line")
        << 0 << int(QtCriticalMsg) << "a\nb\r\nc"
        << QByteArray("2026-12-15T20:49:13.007+00:00 4711 critical tova.update a\\nb\\nc\n");
}

void TestProgramLog::lineFormat()
{
    QFETCH(int, offsetSeconds);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QByteArray, line);
    const QDateTime utc(QDate(2026, 12, 15), QTime(20, 49, 13, 7), QTimeZone::utc());
    const QDateTime local = utc.toTimeZone(QTimeZone(offsetSeconds));

    QCOMPARE(formatLogLine(local, 4711, QtMsgType(type), "tova.update", message), line);
}

void TestProgramLog::rotatesAtLimitKeepingThreeOldFiles()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("logs/TovaLogin.log");
    RotatingLogFile log(path, 100);
    // 40 lines of 30 bytes, three to a file: the last ten remain, in four files.
    for (int i = 0; i < 40; ++i)
        QVERIFY(log.append(QByteArray::number(1000 + i).leftJustified(29, '.') + '\n'));

    const QStringList files = QDir(folder.filePath("logs")).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files, QStringList({"TovaLogin.log", "TovaLogin.log.1", "TovaLogin.log.2",
                                 "TovaLogin.log.3"}));
    QByteArray newestFirst;
    for (const QString &name : {"TovaLogin.log.3", "TovaLogin.log.2", "TovaLogin.log.1",
                                "TovaLogin.log"}) {
        const QByteArray content = fileContent(folder.filePath("logs/" + name));
        QVERIFY2(content.size() <= 100, qPrintable(name));
        newestFirst += content;
    }
    QCOMPARE(newestFirst.count('\n'), 10);
    QVERIFY(newestFirst.startsWith("1030."));
    QVERIFY(newestFirst.endsWith("1039" + QByteArray(25, '.') + '\n'));
}

void TestProgramLog::unwritableLogLosesOnlyTheLine_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("a file where the folder belongs") << "file";
    QTest::newRow("a full disk") << "full";
}

// Root may write into read-only folders, so the obstacles are ones no user gets past. The
// handler goes on too, although the failing file itself warns while a line is being logged.
void TestProgramLog::unwritableLogLosesOnlyTheLine()
{
    QFETCH(QString, obstacle);
    QTemporaryDir folder;
    const QString logs = folder.filePath("tova/logs");
    QVERIFY(QDir().mkpath(folder.filePath("tova")));
    if (obstacle == "file") {
        QFile blocker(logs);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(logs));
        QVERIFY(QFile::link("/dev/full", logs + "/TovaLogin.log"));
    }
    RotatingLogFile log(logs + "/TovaLogin.log", 100);
    for (int i = 0; i < 5; ++i)
        QVERIFY(!log.append(QByteArray(60, 'x') + '\n'));

    qputenv("HOME", folder.path().toLocal8Bit());
    ProgramLog::install("TovaLogin");
    for (int i = 0; i < 5; ++i)
        qCWarning(installLog, "line %d", i);
    QCOMPARE(QFileInfo(logs).isFile(), obstacle == "file");
}

void TestProgramLog::handlerWritesCategoriesAndHonoursRules()
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    ProgramLog::install("TovaCrashR");
    const QString path = home.filePath("tova/logs/TovaCrashR.log");
    QCOMPARE(ProgramLog::folder(), home.filePath("tova/logs"));
    QVERIFY(!QFile::exists(path)); // nothing logged yet, nothing created

    qCInfo(mailLog, "SMTP reply %d", 250);
    qCDebug(updateLog, "hidden by default");
    QLoggingCategory::setFilterRules("tova.*.debug=true");
    qCDebug(installLog, "shown once asked for");
    QLoggingCategory::setFilterRules(QString());

    const QList<QByteArray> lines = fileContent(path).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.last().isEmpty());
    const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (\d+) (\S+) (.*)$)"));
    const QRegularExpressionMatch first = form.match(QString::fromUtf8(lines.at(0)));
    QVERIFY2(first.hasMatch(), lines.at(0).constData());
    QCOMPARE(first.captured(1).toLongLong(), QCoreApplication::applicationPid());
    QCOMPARE(first.captured(2), "info");
    QCOMPARE(first.captured(3), "tova.mail SMTP reply 250");
    const QRegularExpressionMatch second = form.match(QString::fromUtf8(lines.at(1)));
    QCOMPARE(second.captured(2), "debug");
    QCOMPARE(second.captured(3), "tova.install shown once asked for");
}

QTEST_GUILESS_MAIN(TestProgramLog)
#include "tst_programlog.moc"
