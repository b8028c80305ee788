/*
 * Checks that the crash reporter's pictures and translation tables can be opened from the resource
 * paths used here. Qt Test calls each _data() function first and then runs the test of the same
 * name once per row. The rows name each picture with its size in pixels, and each table by its
 * path alone.
 */
#include <QImage>
#include <QTranslator>
#include <QtTest>

// Links tovacrashr_lib alone: its images and tables must come with the library, with no
// Q_INIT_RESOURCE in the test.
class TestCrashReporterResources final : public QObject
{
    Q_OBJECT

private slots:
    void imagesLoadWithTheirSizes_data();
    void imagesLoadWithTheirSizes();
    void tablesLoad_data();
    void tablesLoad();
};

void TestCrashReporterResources::imagesLoadWithTheirSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    QTest::newRow("warning") << ":/TovaCrashReporter/Resources/warning_img.png" << QSize(42, 42);
    QTest::newRow("window icon") << ":/TovaCrashReporter/Resources/window_icon.png"
                                 << QSize(32, 32);
    // The twins for screens above 100 %, drawn at twice the size.
    QTest::newRow("warning @2x") << ":/TovaCrashReporter/Resources/warning_img@2x.png"
                                 << QSize(84, 84);
    QTest::newRow("window icon @2x") << ":/TovaCrashReporter/Resources/window_icon@2x.png"
                                     << QSize(64, 64);
}

void TestCrashReporterResources::imagesLoadWithTheirSizes()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);

    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    // Qt takes the ratio from the @2x in the file name; size() counts real pixels, so the twin of
    // a 42 x 42 picture reports 84 x 84.
    QCOMPARE(image.devicePixelRatio(), path.contains(QLatin1String("@2x")) ? 2.0 : 1.0);
    QVERIFY(image.hasAlphaChannel());
    // Drawn on a transparent background.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
}

void TestCrashReporterResources::tablesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("zh") << ":/TovaCrashReporter/tovacrashreporter_zh.qm";
    QTest::newRow("zh_tw") << ":/TovaCrashReporter/tovacrashreporter_zh_tw.qm";
}

void TestCrashReporterResources::tablesLoad()
{
    QFETCH(QString, path);

    QTranslator table;
    QVERIFY(table.load(path));
    // A table that loads may still hold no message, so this is checked apart.
    QVERIFY(!table.isEmpty());
}

QTEST_GUILESS_MAIN(TestCrashReporterResources)

#include "tst_crashreporterresources.moc"
