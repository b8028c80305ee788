/*
 * Checks how a window lays out and paints an image frame around its content, and how the login
 * window's title bar and button look inside it. Most cases start from one framed window and look
 * at it in two ways: they render it to an image and compare pixels, or paint it on a recording
 * device that lists the pieces drawn. The functions ending in _data feed rows to the test of the
 * same name. Each test builds its own window, so the tests share no state. The expected numbers
 * rest on the image sizes that initTestCase() checks before the rest runs.
 */
#include "chrome/basewindowhead.h"
#include "chrome/imagebutton.h"
#include "chrome/shadowstyle.h"
#include "chrome/shadowwindow.h"
#include "screenshots.h"

#include <QLabel>
#include <QPaintEngine>
#include <QTest>

namespace {

// Opaque, so a content pixel compares equal to it only if nothing shows through. In hexadecimal it
// is F6 FA FD, the value the screenshot test expects near the foot of the title bar.
const QColor fillColor(246, 250, 253, 255);

QPixmap image(const QString &file)
{
    // A wrong file name gives a null pixmap and no error here. Pixmaps also need the running
    // application object, so they are loaded inside functions and not as constants.
    return QPixmap(QStringLiteral(":/TovaLogin/images/") + file);
}

// The login window's frame: the shipped images and its content colour.
ShadowStyle *shippedStyle(QObject *parent)
{
    // The eight images go by position: left, left top, top, right top, right, left bottom, bottom,
    // right bottom. They share one type, so the compiler accepts two swapped ones; only the pixel
    // checks would notice.
    return new ShadowStyle(image("left_border.png"), image("left_top_conner.png"),
                           image("top_border.png"), image("right_top_conner.png"),
                           image("right_border.png"), image("left_bottom_conner.png"),
                           image("bottom_border.png"), image("right_bottom_conner.png"),
                           fillColor, parent);
}

QPixmap solid(const QSize &size, const QColor &color)
{
    // A new pixmap's content is undefined until it is filled.
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

// A window the size of the login window with the shipped frame attached.
struct FramedWindow
{
    FramedWindow()
        : window(nullptr)
    {
        // With edges 6 pixels thick, 329 by 229 leaves a content of 317 by 217, which the tests
        // below expect.
        window.resize(329, 229);
        window.setShadowStyle(shippedStyle(&window));
    }
    ShadowWindow window;
};

// What the window paints when only `exposed` needs repainting.
QImage repaintOf(ShadowWindow &window, const QRect &exposed)
{
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels. Clearing it lets partialRepaint() demand that everything
    // outside the exposed part is still transparent.
    image.fill(Qt::transparent);
    // render() puts the region's top-left corner at the given offset. Passing that same corner
    // keeps each pixel at its window position: an exposed (20,20,50,50) lands at (20,20), where an
    // offset of zero would shift it to the image's corner.
    window.render(&image, exposed.topLeft(), QRegion(exposed),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

// A paint device that keeps no pixels but notes where pixmaps were drawn, clipped or not: it
// shows which pieces a window chose to draw, where rendering into an image would clip them away.
class PixmapRecorder final : public QPaintDevice
{
public:
    // The size should be that of the window rendered, since painting takes the device's extent
    // from it.
    explicit PixmapRecorder(const QSize &size)
        : m_size(size)
    {}

    QPaintEngine *paintEngine() const override { return &m_engine; }
    // Target rectangles in the order they were drawn, with repeats kept.
    QList<QRect> drawn() const { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        // There is no real surface to ask, so the extent, depth and resolution are answered here.
        // Logical and physical resolution agree at 96, and whatever else is asked goes to the base
        // class.
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        // Must be true: a painter whose engine fails to begin stays inactive, and nothing would be
        // recorded.
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override {}
        void drawPixmap(const QRectF &target, const QPixmap &, const QRectF &) override
        {
            // Only the target is kept, since a piece is recognised by its rectangle. The other
            // drawing calls below are swallowed, so fills and paths leave no trace in the list.
            drawn << target.toRect();
        }
        void drawRects(const QRectF *, int) override {}
        void drawRects(const QRect *, int) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        Type type() const override { return User; }

        QList<QRect> drawn;
    };

    QSize m_size;
    // Mutable because paintEngine() is const yet has to hand out a pointer through which the
    // painter changes the engine.
    mutable Engine m_engine;
};

// The frame pieces drawn when only `exposed` needs repainting, by name.
QStringList piecesDrawn(ShadowWindow &window, const QRect &exposed)
{
    const ShadowWindow::BorderRects &r = window.borderRects();
    // The lookup goes by equal rectangles, so it needs the eight to differ, as they do for the
    // shipped frame at the login window's size.
    const QList<QPair<QRect, QString>> names{
        {r.left, "left"},         {r.leftTop, "leftTop"},       {r.top, "top"},
        {r.rightTop, "rightTop"}, {r.right, "right"},           {r.leftBottom, "leftBottom"},
        {r.bottom, "bottom"},     {r.rightBottom, "rightBottom"}};
    PixmapRecorder recorder(window.size());
    // The offset keeps recorded targets in window coordinates, the ones borderRects() uses.
    // Without DrawWindowBackground the window's own background is left out of the rendering.
    window.render(&recorder, exposed.topLeft(), QRegion(exposed), QWidget::DrawChildren);
    QStringList pieces;
    for (const QRect &rect : recorder.drawn()) {
        // Stays for a pixmap drawn anywhere but on a frame rectangle, so a stray or shifted draw
        // fails the comparison instead of vanishing.
        QString name = QStringLiteral("unknown");
        for (const auto &piece : names) {
            if (piece.first == rect)
                name = piece.second;
        }
        pieces << name;
    }
    return pieces;
}

} // namespace

class TestShadowWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rectanglesOfTheLoginWindow();
    void emptySizeKeepsRectangles_data();
    void emptySizeKeepsRectangles();
    void framePixels();
    void rightCornersTakeTheLeftCornersSize();
    void noStylePaintsNothing();
    void partialRepaint_data();
    void partialRepaint();
    void loginChromeScreenshot_data();
    void loginChromeScreenshot();
};

void TestShadowWindow::initTestCase()
{
    // Corners of 8 by 8 and edges 6 thick are what the expected rectangles are worked out from. If
    // an image changes, this fails first, and Qt Test then runs none of the test functions.
    QCOMPARE(image("left_top_conner.png").size(), QSize(8, 8));
    QCOMPARE(image("left_border.png").size(), QSize(6, 8));
}

void TestShadowWindow::rectanglesOfTheLoginWindow()
{
    FramedWindow framed;
    const ShadowWindow::BorderRects &r = framed.window.borderRects();
    // Corners take 8 pixels at each end and edges fill the rest: the top is 329 - 8 - 8 = 313 wide
    // and the left 229 - 8 - 8 = 213 high. The right edge starts at 329 - 6 = 323, the bottom one
    // at 229 - 6 = 223.
    QCOMPARE(r.content, QRect(6, 6, 317, 217));
    QCOMPARE(r.leftTop, QRect(0, 0, 8, 8));
    QCOMPARE(r.top, QRect(8, 0, 313, 6));
    QCOMPARE(r.rightTop, QRect(321, 0, 8, 8));
    QCOMPARE(r.right, QRect(323, 8, 6, 213));
    QCOMPARE(r.rightBottom, QRect(321, 221, 8, 8));
    QCOMPARE(r.bottom, QRect(8, 223, 313, 6));
    QCOMPARE(r.leftBottom, QRect(0, 221, 8, 8));
    QCOMPARE(r.left, QRect(0, 8, 6, 213));

    // A hidden widget gets its resize event only once it is shown, so the window has to be visible
    // before the resize whose effect is checked: 400 - 8 = 392 and 300 - 8 = 292 for the corner.
    framed.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed.window));
    framed.window.resize(400, 300);
    QCOMPARE(framed.window.borderRects().rightBottom, QRect(392, 292, 8, 8));
    QCOMPARE(framed.window.borderRects().content, QRect(6, 6, 388, 288));
}

void TestShadowWindow::emptySizeKeepsRectangles_data()
{
    // One side at a time is 0, which is enough to make a QSize empty.
    QTest::addColumn<QSize>("size");
    QTest::newRow("no width") << QSize(0, 229);
    QTest::newRow("no height") << QSize(329, 0);
}

void TestShadowWindow::emptySizeKeepsRectangles()
{
    QFETCH(QSize, size);
    FramedWindow framed;
    framed.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed.window));
    framed.window.resize(size);
    // Makes sure the window really took the empty size; otherwise unchanged rectangles would prove
    // nothing. They must still be those of 329 by 229, the last size that was not empty.
    QCOMPARE(framed.window.size(), size);
    QCOMPARE(framed.window.borderRects().content, QRect(6, 6, 317, 217));
    QCOMPARE(framed.window.borderRects().rightBottom, QRect(321, 221, 8, 8));
}

// The outline's corner is soft and the desktop shows through its outer pixels.
void TestShadowWindow::framePixels()
{
    FramedWindow framed;
    const QImage shown = framed.window.grab().toImage();
    // Opposite ends of the window: (328,228) is the last pixel of 329 by 229. Only alpha is
    // compared, as a fully transparent pixel has no colour worth checking.
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(shown.pixelColor(328, 228).alpha(), 0);
    QCOMPARE(shown.pixelColor(164, 114), fillColor);
    QCOMPARE(shown.pixelColor(6, 100), fillColor);
    // The corners cover the two pixels of fill that reach into them.
    QCOMPARE(shown.pixelColor(7, 7), QColor(0xD0, 0xD6, 0xDC));
    QCOMPARE(shown.pixelColor(6, 6), QColor(51, 53, 54));
    // The 1-pixel black outline, then the shadow fading outwards.
    QCOMPARE(shown.pixelColor(100, 5), QColor(Qt::black));
    // Column 5 is the innermost of the 6-pixel edge and column 0 the outermost. Alpha falls from
    // 255 on the outline to 58 just outside it and 4 at the rim.
    QCOMPARE(shown.pixelColor(5, 100), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(100, 4).alpha(), 58);
    QCOMPARE(shown.pixelColor(0, 100).alpha(), 4);
    QCOMPARE(shown.pixelColor(100, 228).alpha(), 4);
}

void TestShadowWindow::rightCornersTakeTheLeftCornersSize()
{
    ShadowWindow window(nullptr);
    window.resize(100, 60);
    const QPixmap corner = solid(QSize(8, 8), Qt::black);
    const QPixmap edge = solid(QSize(6, 6), Qt::black);
    // The right-hand corners get sizes unlike their left-hand partners, 16 by 4 and 3 by 3, and
    // colours of their own, so both the rectangle and the image drawn in it can be told apart.
    auto *style = new ShadowStyle(edge, corner, edge, solid(QSize(16, 4), Qt::red), edge,
                                  solid(QSize(10, 12), Qt::blue), edge,
                                  solid(QSize(3, 3), Qt::green), fillColor, &window);
    window.setShadowStyle(style);

    const ShadowWindow::BorderRects &r = window.borderRects();
    // Right top is 8 by 8 like left top, and right bottom 10 by 12 like left bottom. Both start at
    // x = 100 - 8 = 92; the lower one starts at y = 60 - 12 = 48. The left edge keeps 60 - 8 - 12
    // = 40.
    QCOMPARE(r.rightTop, QRect(92, 0, 8, 8));
    QCOMPARE(r.leftBottom, QRect(0, 48, 10, 12));
    QCOMPARE(r.rightBottom, QRect(92, 48, 10, 12));
    QCOMPARE(r.bottom, QRect(8, 54, 84, 6));
    QCOMPARE(r.left, QRect(0, 8, 6, 40));

    const QImage shown = window.grab().toImage();
    // Red at both (92,0) and (99,7) shows that the image is scaled to its rectangle: unscaled, its
    // 4 rows would end at y = 3. One row further down the black right edge begins.
    QCOMPARE(shown.pixelColor(92, 0), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(99, 7), QColor(Qt::red));
    QCOMPARE(shown.pixelColor(99, 8), QColor(Qt::black));
    QCOMPARE(shown.pixelColor(92, 48), QColor(Qt::green));
    QCOMPARE(shown.pixelColor(99, 59), QColor(Qt::green));
}

void TestShadowWindow::noStylePaintsNothing()
{
    ShadowWindow window(nullptr);
    window.resize(60, 40);
    // Without a style there is no layout, and the content is a null rectangle even though the
    // window has a size.
    QCOMPARE(window.borderRects().content, QRect());
    const QImage shown = window.grab().toImage();
    QCOMPARE(shown.pixelColor(30, 20).alpha(), 0);
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
}

void TestShadowWindow::partialRepaint_data()
{
    QTest::addColumn<QRect>("exposed");
    QTest::addColumn<QStringList>("pieces"); // in the order drawn
    // Columns and rows 20 to 69 lie within the content, which starts at 6, so no piece is touched.
    QTest::newRow("inside the content only") << QRect(20, 20, 50, 50) << QStringList();
    QTest::newRow("top-left corner") << QRect(0, 0, 20, 20)
                                     << QStringList{"left", "leftTop", "top"};
    // Covers x 300 to 328 and y 200 to 228: the end of the right edge (down to 220), the end of
    // the bottom edge (up to x 320) and the corner between them.
    QTest::newRow("bottom-right corner and parts of two edges")
        << QRect(300, 200, 29, 29) << QStringList{"right", "bottom", "rightBottom"};
    QTest::newRow("a strip of the left edge") << QRect(2, 100, 3, 10) << QStringList{"left"};
}

// A partial repaint, as under a child widget, draws only the frame pieces it touches, and gives
// the same pixels as a full one where it paints.
void TestShadowWindow::partialRepaint()
{
    QFETCH(QRect, exposed);
    QFETCH(QStringList, pieces);
    FramedWindow framed;
    // The list is checked apart from the pixels because clipping would hide a piece drawn
    // needlessly.
    QCOMPARE(piecesDrawn(framed.window, exposed), pieces);

    const QImage full = framed.window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage partial = repaintOf(framed.window, exposed);

    for (int y = 0; y < full.height(); ++y) {
        for (int x = 0; x < full.width(); ++x) {
            // Inside the exposed part the full picture is the measure; outside it a single touched
            // pixel is a failure.
            const QColor expected = exposed.contains(x, y) ? full.pixelColor(x, y)
                                                           : QColor(Qt::transparent);
            // QFAIL leaves the function, so only the first wrong pixel is reported. The names
            // include alpha, without which two colours differing only in opacity would read the
            // same.
            if (partial.pixelColor(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, expected %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(partial.pixelColor(x, y).name(QColor::HexArgb),
                                          expected.name(QColor::HexArgb))));
        }
    }
}

void TestShadowWindow::loginChromeScreenshot_data()
{
    QTest::addColumn<bool>("signInEnabled");
    QTest::newRow("sign-in enabled") << true;
    QTest::newRow("sign-in disabled") << false;
}

// The login window's chrome as its form arranges it: title bar, word-mark and sign-in button.
void TestShadowWindow::loginChromeScreenshot()
{
    QFETCH(bool, signInEnabled);
    FramedWindow framed;
    auto *head = new BaseWindowHead(&framed.window);
    head->setBackground(image("title_background.png"));
    // One pixel inside the content, which starts at (6,6) and is 317 wide: 317 - 2 = 315.
    head->setGeometry(7, 7, 315, 53);
    auto *wordMark = new QLabel(head);
    wordMark->setPixmap(image("icon.png"));
    wordMark->setGeometry(10, 10, 48, 21);
    auto *signIn = new ImageButton(&framed.window, QStringLiteral("Login"),
                                   QStringLiteral(":/TovaLogin/images/login.png"));
    signIn->setHoverImage(QStringLiteral(":/TovaLogin/images/login_hover.png"));
    signIn->setPressedImage(QStringLiteral(":/TovaLogin/images/login_pressed.png"));
    signIn->setGeometry(120, 176, 143, 29);
    signIn->setEnabled(signInEnabled);
    framed.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&framed.window));

    const QImage shown = framed.window.grab().toImage();
    // One name for each row, or the second picture would overwrite the first. Saving comes before
    // the pixel checks, so a failed check still leaves a picture to look at.
    const QString name = signInEnabled ? "login_chrome.png" : "login_chrome_disabled.png";
    QVERIFY(shown.save(Screenshots::path(name)));

    QCOMPARE(shown.pixelColor(100, 7), QColor(0xD1, 0xD9, 0xDF));
    QCOMPARE(shown.pixelColor(100, 55), QColor(0xF6, 0xFA, 0xFD));
    const QImage close = image("close.png").toImage();
    const QPoint closePixel = Screenshots::firstOpaquePixel(close);
    // The close image is expected 286 pixels into the title bar, which itself starts at (7,7). An
    // opaque pixel is compared because a translucent one would be mixed with the background behind
    // it.
    QCOMPARE(shown.pixelColor(QPoint(7 + 286, 7) + closePixel), close.pixelColor(closePixel));
    const QImage login = image("login.png").toImage();
    const QPoint loginPixel = Screenshots::firstOpaquePixel(login);
    // A disabled button must show the grey form of its normal image. It comes from ImageButton
    // itself, so this checks which image is shown and not how the grey is computed.
    const QImage expected = signInEnabled ? login : ImageButton::grayImage(login);
    QCOMPARE(shown.pixelColor(QPoint(120, 176) + loginPixel), expected.pixelColor(loginPixel));
    QCOMPARE(shown.pixelColor(0, 0).alpha(), 0);
}

QTEST_MAIN(TestShadowWindow)
#include "tst_shadowwindow.moc"
