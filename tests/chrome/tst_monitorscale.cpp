#include "chrome/imagebutton.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

// Two monitors side by side, at 100 % and 200 % (the offscreen platform's configuration file):
// a button shows the image made for the monitor its window is on, also after the window has
// been dragged to the other one and back.
class TestMonitorScale final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imagesFollowTheWindowsMonitor();

private:
    QTemporaryDir m_folder;
};

namespace {

bool writeImage(const QString &path, int size, Qt::GlobalColor color)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    return image.save(path);
}

// The colour in the middle of what the button shows.
QColor shownColour(ImageButton &button)
{
    const QImage shown = button.grab().toImage();
    return shown.pixelColor(shown.width() / 2, shown.height() / 2);
}

} // namespace

void TestMonitorScale::initTestCase()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    QCOMPARE(screens.at(0)->devicePixelRatio(), 1.0);
    QCOMPARE(screens.at(1)->devicePixelRatio(), 2.0);
    QVERIFY(m_folder.isValid());
    QVERIFY(writeImage(m_folder.filePath("button.png"), 20, Qt::red));
    QVERIFY(writeImage(m_folder.filePath("button@2x.png"), 40, Qt::blue));
}

void TestMonitorScale::imagesFollowTheWindowsMonitor()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    QWidget window;
    window.resize(100, 60);
    ImageButton button(&window, QString(), m_folder.filePath("button.png"));
    button.setGeometry(10, 10, 80, 40);
    window.move(screens.at(0)->geometry().topLeft() + QPoint(50, 50));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(shownColour(button), QColor(Qt::red));

    for (const auto &[screen, colour] : {std::pair{screens.at(1), QColor(Qt::blue)},
                                         std::pair{screens.at(0), QColor(Qt::red)}}) {
        window.move(screen->geometry().topLeft() + QPoint(50, 50));
        QTRY_COMPARE(window.screen(), screen);
        QTRY_COMPARE(button.devicePixelRatioF(), screen->devicePixelRatio());
        QCOMPARE(shownColour(button), colour);
    }
}

QTEST_MAIN(TestMonitorScale)
#include "tst_monitorscale.moc"
