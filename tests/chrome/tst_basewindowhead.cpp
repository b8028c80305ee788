/*
 * Exercises the title bar inside a real ShadowWindow: where its close button sits and what it
 * does, how titles are shortened, what is painted, and how dragging moves the window. Each test
 * builds its own LoginLikeWindow, so geometry and drag state never pass from one to the next. Only
 * the exit interceptor and the list it fills are shared; init empties that list before every row.
 * Painting is judged from the pixels of a grabbed image, dragging from the window's position after
 * synthetic mouse events.
 */
#include "chrome/basewindowhead.h"
#include "chrome/imagebutton.h"
#include "chrome/shadowwindow.h"
#include "platform.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

// The login window's arrangement: a frameless window with its title bar at (7, 7).
struct LoginLikeWindow
{
    LoginLikeWindow()
        : window(nullptr)
        , head(new BaseWindowHead(&window))
    {
        // 315 for the bar plus a margin of 7 on either side makes 329.
        window.resize(329, 229);
        head->setGeometry(7, 7, 315, 53);
    }

    // Declared before head, and so constructed before its address is passed to the title bar.
    ShadowWindow window;
    BaseWindowHead *head;
};

QPixmap solidPixmap(const QSize &size, const QColor &color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// Drags need exact global positions: QTest derives them from the widget, which moves meanwhile.
void sendMouse(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
               Qt::MouseButtons held)
{
    // The local position is worked out anew for each event, from where the widget is now.
    // sendEvent delivers at once, so the window's position can be checked on the next line.
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Leftmost column holding a pixel of the colour, or -1.
int leftmostColumnOf(const QImage &image, const QColor &color)
{
    // Columns form the outer loop, so the first hit is the leftmost. The match is exact: pixels
    // blended at the edge of a glyph do not count.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(x, y) == color)
                return x;
        }
    }
    return -1;
}

} // namespace

class TestBaseWindowHead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void closeButtonInTopRightCorner();
    void closeButtonEndsTheProcess();
    void longTitleIsShortened_data();
    void longTitleIsShortened();
    void iconAndTitlePainting_data();
    void iconAndTitlePainting();
    void drag_data();
    void drag();
    void releasingAnotherButtonKeepsTheDrag();

private:
    QList<int> m_exits;
};

void TestBaseWindowHead::initTestCase()
{
    // Stays installed for the whole run; recording the status lets the test continue after the
    // close button is clicked.
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
}

void TestBaseWindowHead::init()
{
    m_exits.clear();
}

void TestBaseWindowHead::closeButtonInTopRightCorner()
{
    LoginLikeWindow login;
    login.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login.window));
    auto *close = login.head->findChild<ImageButton *>();
    QVERIFY(close);
    // Coordinates are relative to the bar, whose columns run from 0 to 314. QRect's right and
    // bottom are inclusive, so the button is 28 by 21 pixels and leaves one column free.
    QCOMPARE(close->geometry().left(), 286);
    QCOMPARE(close->geometry().right(), 313);
    QCOMPARE(close->geometry().top(), 0);
    QCOMPARE(close->geometry().bottom(), 20);
}

void TestBaseWindowHead::closeButtonEndsTheProcess()
{
    LoginLikeWindow login;
    login.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login.window));
    auto *close = login.head->findChild<ImageButton *>();
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(m_exits, QList<int>{0});
}

void TestBaseWindowHead::longTitleIsShortened_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("slack");
    QTest::addColumn<bool>("shortened");

    const QString longTitle = QStringLiteral("Automatic update, please do not close the window");
    QTest::newRow("far too long") << longTitle << -1 << true;
    // The limit is exclusive: a title exactly as wide as the limit is already shortened, and one
    // pixel of room keeps it whole.
    QTest::newRow("exactly the limit") << QStringLiteral("Tova login") << 0 << true;
    QTest::newRow("one pixel under") << QStringLiteral("Tova login") << 1 << false;
    QTest::newRow("empty") << QString() << 1 << false;
}

// slack -1 keeps the limit of 220; otherwise the limit is the title's own width plus slack.
void TestBaseWindowHead::longTitleIsShortened()
{
    QFETCH(QString, title);
    QFETCH(int, slack);
    QFETCH(bool, shortened);

    // Has to measure like the bar's own title font, because the limit and the expected text are
    // both derived from this width.
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    font.setPixelSize(14);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(title);
    const int limit = slack < 0 ? 220 : width + slack;
    // Makes sure that the long title really exceeds 220 in whatever font the system supplies;
    // otherwise that row would prove nothing.
    QVERIFY(width >= 220 || slack >= 0);

    LoginLikeWindow login;
    login.head->setTitle(title);
    login.head->setTitleMaxWidth(limit);
    login.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login.window));

    if (!shortened) {
        QCOMPARE(login.head->title(), title);
        return;
    }
    // Five average characters are given up for the dots. If the 48-character title measured 480
    // pixels, the average would be 10, and 220 / 10 - 5 keeps 17 characters: "Automatic
    // update,...".
    const float average = float(width) / float(title.size());
    const int kept = int(float(limit) / average - 5.0f);
    QCOMPARE(login.head->title(), title.left(kept) + QStringLiteral("..."));
    // The next layout measures the shortened text, which now fits.
    login.head->resize(315, 53);
    QCOMPARE(login.head->title(), title.left(kept) + QStringLiteral("..."));
}

void TestBaseWindowHead::iconAndTitlePainting_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("withIcon");
    QTest::addColumn<int>("titleFrom");

    // A 20-pixel icon at x 10 ends in column 29; the title starts ten pixels later.
    QTest::newRow("title alone") << QStringLiteral("Tova") << false << 10;
    QTest::newRow("title after icon") << QStringLiteral("Tova") << true << 39;
    // -1 stands for no red pixel at all.
    QTest::newRow("empty title draws nothing") << QString() << false << -1;
}

void TestBaseWindowHead::iconAndTitlePainting()
{
    QFETCH(QString, title);
    QFETCH(bool, withIcon);
    QFETCH(int, titleFrom);

    LoginLikeWindow login;
    login.head->setBackground(solidPixmap(QSize(2, 36), Qt::white));
    login.head->setTitle(title);
    login.head->setTitleColor(Qt::red);
    if (withIcon)
        login.head->setIcon(solidPixmap(QSize(20, 20), Qt::blue));
    // Resizing to the current size changes nothing, so the detour through 316 gives the bar a real
    // change of size after its title and icon are set.
    login.head->resize(316, 53);
    login.head->resize(315, 53);

    // The close button sits at the right; look only left of it.
    const QImage bar = login.head->grab().toImage().copy(0, 0, 280, 53);
    QCOMPARE(leftmostColumnOf(bar, Qt::blue), withIcon ? 10 : -1);
    // Column 29 is the icon's last one, 10 + 20 - 1, which shows that the icon is painted at its
    // full width.
    if (withIcon)
        QCOMPARE(bar.pixelColor(29, 29), QColor(Qt::blue));
    const int redFrom = leftmostColumnOf(bar, Qt::red);
    if (titleFrom < 0) {
        QCOMPARE(redFrom, -1);
        // Column 100 lies far beyond the two-pixel pixmap, so the background has to be spread
        // across the bar.
        QCOMPARE(bar.pixelColor(100, 20), QColor(Qt::white));
        return;
    }
    // The first fully red pixel may lie a little to the right of the text's origin, because of the
    // glyph's side bearing and smoothed edges.
    QVERIFY2(redFrom >= titleFrom && redFrom <= titleFrom + 3,
             qPrintable(QString::number(redFrom)));
}

void TestBaseWindowHead::drag_data()
{
    QTest::addColumn<Qt::MouseButton>("pressButton");
    QTest::addColumn<bool>("dragEnabled");
    QTest::addColumn<bool>("moves");

    QTest::newRow("left drag") << Qt::LeftButton << true << true;
    QTest::newRow("right press starts nothing") << Qt::RightButton << true << false;
    QTest::newRow("dragging disabled") << Qt::LeftButton << false << false;
}

// The pointer goes 140 to the left and 30 down from a window at x 100: the window stops at x 0
// while following the pointer downwards.
void TestBaseWindowHead::drag()
{
    QFETCH(Qt::MouseButton, pressButton);
    QFETCH(bool, dragEnabled);
    QFETCH(bool, moves);

    LoginLikeWindow login;
    login.head->setDragEnabled(dragEnabled);
    login.window.move(100, 60);
    login.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login.window));
    const QPoint start = login.window.geometry().topLeft();
    // The stop at x 0 is only reached from a known start. The vertical start is taken as found,
    // since the system may place the window lower than asked.
    QCOMPARE(start.x(), 100);
    const QPoint grip = login.head->mapToGlobal(QPoint(60, 20));

    sendMouse(login.head, QEvent::MouseButtonPress, grip, pressButton, pressButton);
    // 100 - 140 would be -40, so x is held at 0 while y grows by 30. The left button is reported
    // as held in every row, so a right press followed by this move must still not drag.
    sendMouse(login.head, QEvent::MouseMove, grip + QPoint(-140, 30), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(login.window.geometry().topLeft(), moves ? QPoint(0, start.y() + 30) : start);
    // The release carries a position of its own, 15 further down, and the window must follow it
    // before the drag ends.
    sendMouse(login.head, QEvent::MouseButtonRelease, grip + QPoint(-150, 45), pressButton,
              Qt::NoButton);
    QCOMPARE(login.window.geometry().topLeft(), moves ? QPoint(0, start.y() + 45) : start);

    // The drag ended with the release: moving on with the button held moves nothing.
    const QPoint after = login.window.geometry().topLeft();
    sendMouse(login.head, QEvent::MouseMove, grip + QPoint(40, 40), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(login.window.geometry().topLeft(), after);
}

void TestBaseWindowHead::releasingAnotherButtonKeepsTheDrag()
{
    LoginLikeWindow login;
    login.window.move(100, 60);
    login.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&login.window));
    const QPoint start = login.window.geometry().topLeft();
    const QPoint grip = login.head->mapToGlobal(QPoint(60, 20));

    // The right button goes down and up within a left drag. Only the left button's release may end
    // it, so the last move still shifts the window by the full (25, 35), to x 125 from the
    // requested 100.
    sendMouse(login.head, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
    sendMouse(login.head, QEvent::MouseButtonPress, grip, Qt::RightButton,
              Qt::LeftButton | Qt::RightButton);
    sendMouse(login.head, QEvent::MouseButtonRelease, grip, Qt::RightButton, Qt::LeftButton);
    sendMouse(login.head, QEvent::MouseMove, grip + QPoint(25, 35), Qt::NoButton,
              Qt::LeftButton);
    QCOMPARE(login.window.geometry().topLeft(), start + QPoint(25, 35));
}

// Provides main and the QApplication that widgets need; the moc include serves the Q_OBJECT class
// declared in this source file.
QTEST_MAIN(TestBaseWindowHead)
#include "tst_basewindowhead.moc"
