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
const QDateTime eventTime(QDate(2026, 12, 15), QTime(20, 49, 13, 7), QTimeZone::utc());

QByteArray lineOf(const QString &message)
{
    return formatLogLine(eventTime, 4711, QtInfoMsg, "tova.update", message);
}
} // namespace

class TestProgramLog final : public QObject
{
    Q_OBJECT

private slots:
    void lineFormat_data();
    void lineFormat();
    void longLineIsCut_data();
    void longLineIsCut();
    void rotatesAtLimitKeepingThreeOldFiles();
    void failedRotationStopsAtTwiceTheLimit_data();
    void failedRotationStopsAtTwiceTheLimit();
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
    const QDateTime local = eventTime.toTimeZone(QTimeZone(offsetSeconds));

    QCOMPARE(formatLogLine(local, 4711, QtMsgType(type), "tova.update", message), line);
}

void TestProgramLog::longLineIsCut_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("keptBytes"); // of the message's UTF-8; -1: the whole line

    // Bytes of message that fill a line to the limit, and that fill it up to the cut mark.
    const int whole = int(logLineLimit - lineOf(QString()).size());
    const int cut = whole + 1 - int(sizeof(" [cut]"));
    const auto ascii = [](int size) { return QString(size, QLatin1Char('a')); };
    QTest::newRow("one byte under") << ascii(whole - 1) << -1;
    QTest::newRow("at the limit") << ascii(whole) << -1;
    QTest::newRow("one byte over") << ascii(whole + 1) << cut;
    QTest::newRow("far over") << ascii(3 * whole) << cut;
    QTest::newRow("cut after a whole three-byte character")
        << ascii(cut - 3) + QString(10, QChar(0x20ac)) << cut;
    QTest::newRow("cut inside a two-byte character")
        << ascii(cut - 1) + QString(10, QChar(0xe9)) << cut - 1;
    QTest::newRow("cut inside a four-byte character")
        << ascii(cut - 2) + QString::fromUtf8("\xf0\x9f\x98\x80").repeated(10) << cut - 2;
    QTest::newRow("a line break counts as written, in two bytes")
        << ascii(whole - 1) + QLatin1Char('\n') << cut;
}

void TestProgramLog::longLineIsCut()
{
    QFETCH(QString, message);
    QFETCH(int, keptBytes);
    const QByteArray line = lineOf(message);
    QVERIFY(line.size() <= logLineLimit);
    const QByteArray head = lineOf(QString()).chopped(1);
    if (keptBytes < 0)
        QCOMPARE(line, head + message.toUtf8() + '\n');
    else
        QCOMPARE(line, head + message.toUtf8().left(keptBytes) + " [cut]\n");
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

void TestProgramLog::failedRotationStopsAtTwiceTheLimit_data()
{
    QTest::addColumn<int>("keptFiles");
    QTest::newRow("a folder in the way of the one old file") << 1;
    QTest::newRow("folders in the way of all three old files") << 3;
}

// Root may rename anything, so the rotation is blocked by folders, not by rights: a folder cannot
// be removed as a file, nor replaced by one.
void TestProgramLog::failedRotationStopsAtTwiceTheLimit()
{
    QFETCH(int, keptFiles);
    QTemporaryDir folder;
    const QString path = folder.filePath("TovaLogin.log");
    for (int number = 1; number <= keptFiles; ++number) {
        const QString obstacle = path + QLatin1Char('.') + QString::number(number);
        QVERIFY(QDir().mkpath(obstacle));
        QFile inside(obstacle + "/held");
        QVERIFY(inside.open(QIODevice::WriteOnly));
    }
    RotatingLogFile log(path, 1000, keptFiles);
    QByteArray kept;
    for (int i = 0; i < 100; ++i) {
        const QByteArray line = QByteArray::number(1000 + i).leftJustified(29, '.') + '\n';
        if (log.append(line))
            kept += line;
        QVERIFY(QFileInfo(path).size() <= 2000);
    }
    // The first 66 lines of 30 bytes fill the file up to twice the limit; the rest are lost.
    QCOMPARE(kept.size(), 1980);
    QCOMPARE(fileContent(path), kept);

    // With the way clear again, the next line rotates the full file.
    for (int number = 1; number <= keptFiles; ++number)
        QVERIFY(QDir(path + QLatin1Char('.') + QString::number(number)).removeRecursively());
    QVERIFY(log.append("next\n"));
    QCOMPARE(fileContent(path + ".1"), kept);
    QCOMPARE(fileContent(path), QByteArray("next\n"));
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
