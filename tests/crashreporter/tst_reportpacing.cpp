#include "sandbox.h"

#include "backoffrecord.h"
#include "launcherkey.h"
#include "reportoutbox.h"
#include "reportpacing.h"
#include "reporttally.h"

#include <QtTest>

#include <optional>

// The decisions that keep a fleet's crash reports within what a report mailbox accepts, over
// desk numbers, report times and draws at their edges; and what the outbox and the launcher's
// key remember of them between runs.
namespace {

const QDateTime noon = QDateTime(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
constexpr quint32 lastDraw = 0xffffffffu;

std::optional<FleetShare> share(double percent)
{
    return percent < 0 ? std::nullopt : FleetShare::fromPercent(percent);
}

} // namespace

class TestReportPacing final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void reportShare_data();
    void reportShare();
    void bound_data();
    void bound();
    void backOff_data();
    void backOff();
    void holdsOff_data();
    void holdsOff();
    void tallyCountsWhatTheBoundHoldsBack();
    void backOffRecordGrowsUntilCleared();
    void shareKeptInTheLaunchersKey_data();
    void shareKeptInTheLaunchersKey();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestReportPacing::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

void TestReportPacing::reportShare_data()
{
    QTest::addColumn<double>("percent"); // negative: no share on record
    QTest::addColumn<quint32>("desk");
    QTest::addColumn<bool>("mails");

    QTest::newRow("no share, highest desk") << -1.0 << lastDraw << true;
    QTest::newRow("no share, lowest desk") << -1.0 << 0u << true;
    QTest::newRow("0 %, lowest desk") << 0.0 << 0u << false;
    QTest::newRow("100 %, highest desk") << 100.0 << lastDraw << true;
    // 2^32 / 2 = 2147483648: the first desk outside half the fleet.
    QTest::newRow("50 %, last desk inside") << 50.0 << 2147483647u << true;
    QTest::newRow("50 %, first desk outside") << 50.0 << 2147483648u << false;
    // 0.01 % of 2^32 is 429496.7296.
    QTest::newRow("0.01 %, last desk inside") << 0.01 << 429496u << true;
    QTest::newRow("0.01 %, first desk outside") << 0.01 << 429497u << false;
}

void TestReportPacing::reportShare()
{
    QFETCH(double, percent);
    QFETCH(quint32, desk);
    QTEST(ReportPacing::mailsReports(share(percent), DeskNumber(desk)), "mails");
}

void TestReportPacing::bound_data()
{
    QTest::addColumn<QList<int>>("minutesAgo"); // of the earlier reports; negative: ahead
    QTest::addColumn<bool>("admitted");

    QList<int> nineteenHoursApart;
    for (int hour = 1; hour <= 19; ++hour)
        nineteenHoursApart << hour * 60;
    QList<int> twentyHoursApart = nineteenHoursApart;
    twentyHoursApart << 20 * 60;

    QTest::newRow("first report") << QList<int>{} << true;
    QTest::newRow("one 59 minutes ago") << QList<int>{59} << false;
    QTest::newRow("one just now") << QList<int>{0} << false;
    QTest::newRow("one exactly an hour ago") << QList<int>{60} << true;
    QTest::newRow("19 in the day, none in the hour") << nineteenHoursApart << true;
    QTest::newRow("20 in the day") << twentyHoursApart << false;
    QTest::newRow("20, the oldest a day ago") << (nineteenHoursApart << 24 * 60) << true;
    // A clock set back must not silence the desk for as long as it was ahead.
    QTest::newRow("one ahead of now") << QList<int>{-120} << true;
}

void TestReportPacing::bound()
{
    QFETCH(QList<int>, minutesAgo);
    QList<QDateTime> earlier;
    for (int minutes : std::as_const(minutesAgo))
        earlier << noon.addSecs(-60 * minutes);
    QTEST(ReportPacing::admitsReport(earlier, noon), "admitted");
}

void TestReportPacing::backOff_data()
{
    QTest::addColumn<int>("pushBacks");
    QTest::addColumn<quint32>("draw");
    QTest::addColumn<qint64>("seconds");

    // cap(n) = min(86400, 900 * 2^(n-1)); seconds = floor(draw * (cap + 1) / 2^32).
    QTest::newRow("first, lowest draw") << 1 << 0u << qint64(0);
    QTest::newRow("first, highest draw: 15 minutes") << 1 << lastDraw << qint64(900);
    QTest::newRow("first, half way") << 1 << 0x80000000u << qint64(450);
    QTest::newRow("second: up to 30 minutes") << 2 << lastDraw << qint64(1800);
    QTest::newRow("seventh: up to 16 hours") << 7 << lastDraw << qint64(57600);
    QTest::newRow("eighth: a day at most") << 8 << lastDraw << qint64(86400);
    QTest::newRow("hundredth: still a day") << 100 << lastDraw << qint64(86400);
    QTest::newRow("hundredth, half way") << 100 << 0x80000000u << qint64(43200);
}

void TestReportPacing::backOff()
{
    QFETCH(int, pushBacks);
    QFETCH(quint32, draw);
    QTEST(ReportPacing::backOffSeconds(pushBacks, draw), "seconds");
}

void TestReportPacing::holdsOff_data()
{
    QTest::addColumn<qint64>("untilInSeconds"); // from now; 0 with invalid: none recorded
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("holds");

    QTest::newRow("none recorded") << qint64(0) << false << false;
    QTest::newRow("a second ahead") << qint64(1) << true << true;
    QTest::newRow("now") << qint64(0) << true << false;
    QTest::newRow("past") << qint64(-1) << true << false;
    QTest::newRow("a day ahead") << qint64(86400) << true << true;
    QTest::newRow("beyond a day: a clock set back") << qint64(86401) << true << false;
}

void TestReportPacing::holdsOff()
{
    QFETCH(qint64, untilInSeconds);
    QFETCH(bool, valid);
    const QDateTime until = valid ? noon.addSecs(untilInSeconds) : QDateTime();
    QTEST(ReportPacing::holdsOff(until, noon), "holds");
}

// Crashes through one afternoon: the first makes a report, those within its hour are counted,
// and the next report says how many there were.
void TestReportPacing::tallyCountsWhatTheBoundHoldsBack()
{
    const ReportTally tally{ReportOutbox()};
    QCOMPARE(tally.admit(noon), std::optional<int>(0));
    QCOMPARE(tally.admit(noon.addSecs(60)), std::nullopt);
    QCOMPARE(tally.admit(noon.addSecs(59 * 60)), std::nullopt);
    QCOMPARE(tally.admit(noon.addSecs(60 * 60)), std::optional<int>(2));
    QCOMPARE(tally.admit(noon.addSecs(61 * 60)), std::nullopt);
    QCOMPARE(ReportTally(ReportOutbox()).admit(noon.addSecs(3 * 60 * 60)), std::optional<int>(1));
    // A damaged record starts the tally afresh rather than silencing the desk.
    QVERIFY(QFile(ReportOutbox().folder() + "/reporttally.json").open(QIODevice::WriteOnly));
    QCOMPARE(tally.admit(noon.addSecs(3 * 60 * 60 + 1)), std::optional<int>(0));
}

void TestReportPacing::backOffRecordGrowsUntilCleared()
{
    const BackOffRecord record{ReportOutbox()};
    QVERIFY(!record.until().isValid());
    QCOMPARE(record.recordPushBack(noon, lastDraw), noon.addSecs(900));
    QCOMPARE(record.recordPushBack(noon, lastDraw), noon.addSecs(1800));
    QCOMPARE(BackOffRecord(ReportOutbox()).pushBacks(), 2);
    QCOMPARE(BackOffRecord(ReportOutbox()).until(), noon.addSecs(1800));
    record.clear();
    QCOMPARE(record.pushBacks(), 0);
    QVERIFY(!record.until().isValid());
    QCOMPARE(record.recordPushBack(noon, lastDraw), noon.addSecs(900));
}

void TestReportPacing::shareKeptInTheLaunchersKey_data()
{
    QTest::addColumn<QString>("stored"); // "-": no value
    QTest::addColumn<int>("hundredths"); // -1: no share

    QTest::newRow("none") << "-" << -1;
    QTest::newRow("as written") << "12.50" << 1250;
    QTest::newRow("zero") << "0.00" << 0;
    QTest::newRow("above 100") << "150" << -1;
    QTest::newRow("letters") << "half" << -1;
}

// What the launcher wrote where the crash reporter reads it; a value it did not write counts as
// none, as on a desk that never heard of a share.
void TestReportPacing::shareKeptInTheLaunchersKey()
{
    QFETCH(QString, stored);
    QSettings file(m_sandbox->config() + "/TovaLogin/TovaLogin.conf", QSettings::IniFormat);
    if (stored != "-")
        file.setValue("crashreportpercent", stored);
    file.sync();
    const std::optional<FleetShare> read = LauncherKey().reportShare();
    QTEST(read ? read->hundredthsOfPercent() : -1, "hundredths");

    LauncherKey().setReportShare(FleetShare::fromPercent(33.33));
    QCOMPARE(LauncherKey().reportShare()->hundredthsOfPercent(), 3333);
    LauncherKey().setReportShare(std::nullopt);
    QVERIFY(!LauncherKey().reportShare());
}

QTEST_GUILESS_MAIN(TestReportPacing)
#include "tst_reportpacing.moc"
