/*
 * Draws a button from small image files and checks it by the pixels it shows and the clicks it
 * reports. The set-up step, which Qt Test runs before the tests, writes the images to a temporary
 * directory and leaves their paths in members that the tests only read. Most tests build their own
 * button from those paths, drive it by mouse, key or accessibility action, then grab its picture
 * or count its buttonClicked signals. The placement test needs no button: it feeds rectangles to
 * two static layout functions and compares the results.
 */
#include "chrome/imagebutton.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Fixture images of plain colours, so what the button shows can be told apart pixel by pixel.
namespace {

// The state images have exactly this size and the buttons showing them are resized to it, so
// nothing is scaled and a point on the button is the same point in its image.
const QSize buttonSize(40, 20);
const QColor normalColor(200, 100, 50);
const QColor hoverColor(20, 160, 20);
const QColor pressedColor(20, 20, 160);

// Returns an empty path when saving fails, because QVERIFY cannot be used in a function that
// returns a value; the caller has to check. The .png suffix selects a lossless format, so colours
// and alpha come back exactly as written.
QString writeImage(const QTemporaryDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

QImage solid(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Left third pure black, middle third orange, right third half-transparent black.
QImage mixedNormalImage()
{
    // With a width of 40 the integer third is 13: columns 0 to 12 are black, 13 to 26 keep the
    // normal colour and 27 to 39 are translucent. The tests sample x = 2, 20 and 37, one in each
    // band.
    QImage image = solid(buttonSize, normalColor);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width() / 3; ++x) {
            image.setPixelColor(x, y, Qt::black);
            image.setPixelColor(image.width() - 1 - x, y, QColor(0, 0, 0, 128));
        }
    }
    return image;
}

// The point is in widget coordinates but indexes image pixels, which agree only at a device pixel
// ratio of 1.
QColor pixelAt(QWidget &widget, const QPoint &point)
{
    return widget.grab().toImage().pixelColor(point);
}

// What the button paints by itself, without any background behind it.
QImage paintedAlone(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out of the flags, so the alpha of the button's image survives
    // in the transparent target; grab() would fill in the background first.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The darkest pixel of a region that is not the background, and whether every such pixel is
// grey; the caption is the only thing drawn over a white button.
struct Ink
{
    // With no ink at all these defaults remain: white, all grey and empty bounds. So allGray alone
    // proves nothing, and a test must also check the darkest colour or the bounds.
    QColor darkest = Qt::white;
    bool allGray = true;
    QRect bounds;
};

Ink inkOf(const QImage &image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c == Qt::white)
                continue;
            ink.allGray = ink.allGray && c.red() == c.green() && c.green() == c.blue();
            // Edge pixels are blended with white and therefore lighter, so the darkest pixel is
            // one the stroke covers fully and shows the true text colour.
            if (c.lightness() < ink.darkest.lightness())
                ink.darkest = c;
            ink.bounds |= QRect(x, y, 1, 1);
        }
    }
    return ink;
}

} // namespace

class TestImageButton : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clicks_data();
    void clicks();
    void stateImages_data();
    void stateImages();
    void disabledButtonIsGray();
    void disabledCaptionIsGray();
    void captionCentredWithoutIcon();
    void placement_data();
    void placement();
    void keys_data();
    void keys();
    void screenReaderSeesAPushButton();

private:
    // Removes the directory and its images when the test object is destroyed, so the paths below
    // stay valid for the whole run.
    QTemporaryDir m_dir;
    QString m_normal;
    QString m_hover;
    QString m_pressed;
    QString m_white;
};

void TestImageButton::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them has to check the paths
    // again.
    QVERIFY(m_dir.isValid());
    m_normal = writeImage(m_dir, "normal.png", mixedNormalImage());
    m_hover = writeImage(m_dir, "hover.png", solid(buttonSize, hoverColor));
    m_pressed = writeImage(m_dir, "pressed.png", solid(buttonSize, pressedColor));
    // As large as the buttons of the caption tests, so white fills the whole button and whatever
    // is not white must be caption.
    m_white = writeImage(m_dir, "white.png", solid(QSize(120, 40), Qt::white));
    QVERIFY(!m_normal.isEmpty() && !m_hover.isEmpty() && !m_pressed.isEmpty());
    QVERIFY(!m_white.isEmpty());
}

void TestImageButton::clicks_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("press");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QColor>("shown");

    const QPoint centre(20, 10);
    QTest::newRow("left inside") << Qt::LeftButton << true << centre << 1 << pressedColor;
    // A 40 by 20 button covers x 0 to 39 and y 0 to 19, so (39, 19) still counts as inside, while
    // x = 40 in the row for the edge is the first column outside.
    QTest::newRow("left released on the last pixel")
        << Qt::LeftButton << true << QPoint(39, 19) << 1 << pressedColor;
    QTest::newRow("left released outside")
        << Qt::LeftButton << true << QPoint(60, 10) << 0 << pressedColor;
    QTest::newRow("left released just past the edge")
        << Qt::LeftButton << true << QPoint(40, 10) << 0 << pressedColor;
    QTest::newRow("right inside") << Qt::RightButton << true << centre << 0 << normalColor;
    QTest::newRow("left release without press")
        << Qt::LeftButton << false << centre << 0 << normalColor;
}

// After a click the pressed image stays until the pointer leaves or enters again.
void TestImageButton::clicks()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, press);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);
    QFETCH(QColor, shown);

    QWidget window;
    ImageButton imageButton(&window, QString(), m_normal);
    imageButton.setPressedImage(m_pressed);
    imageButton.resize(buttonSize);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(&imageButton, &ImageButton::buttonClicked);

    if (press)
        QTest::mousePress(&imageButton, button, {}, QPoint(20, 10));
    // Sent to the button even when the point lies outside it, as Qt does for real input: the
    // widget that took the press also gets the release.
    QTest::mouseRelease(&imageButton, button, {}, releaseAt);

    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(pixelAt(imageButton, QPoint(20, 10)), shown);
}

void TestImageButton::stateImages_data()
{
    QTest::addColumn<bool>("withHover");
    QTest::addColumn<bool>("withPressed");
    QTest::addColumn<QColor>("hoverShown");
    QTest::addColumn<QColor>("pressedShown");

    QTest::newRow("all three") << true << true << hoverColor << pressedColor;
    QTest::newRow("normal only") << false << false << normalColor << normalColor;
    QTest::newRow("no hover") << false << true << normalColor << pressedColor;
    // With no pressed image the button falls back to the normal one, not to the hover image,
    // although the pointer is still over it.
    QTest::newRow("no pressed") << true << false << hoverColor << normalColor;
}

// A missing image is a path that does not load, as a damaged installation would give.
void TestImageButton::stateImages()
{
    QFETCH(bool, withHover);
    QFETCH(bool, withPressed);
    QFETCH(QColor, hoverShown);
    QFETCH(QColor, pressedShown);

    QWidget window;
    window.resize(200, 100);
    ImageButton imageButton(&window, QString(), m_normal);
    imageButton.setHoverImage(withHover ? m_hover : m_dir.filePath("missing.png"));
    imageButton.setPressedImage(withPressed ? m_pressed : m_dir.filePath("missing.png"));
    // Set away from the window's corner, so that (5, 5) in the window is outside the button and
    // moving there makes the pointer leave.
    imageButton.setGeometry(QRect(QPoint(50, 40), buttonSize));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint centre(20, 10);
    QCOMPARE(pixelAt(imageButton, centre), normalColor);

    QTest::mouseMove(&imageButton, centre);
    // The enter event may arrive only once the event loop runs, so the comparison is retried; the
    // press below is delivered directly and can be checked at once.
    QTRY_COMPARE(pixelAt(imageButton, centre), hoverShown);
    QCOMPARE(imageButton.cursor().shape(), Qt::PointingHandCursor);

    QTest::mousePress(&imageButton, Qt::LeftButton, {}, centre);
    QCOMPARE(pixelAt(imageButton, centre), pressedShown);
    QTest::mouseRelease(&imageButton, Qt::LeftButton, {}, centre);

    QTest::mouseMove(&window, QPoint(5, 5));
    QTRY_COMPARE(pixelAt(imageButton, centre), normalColor);
}

void TestImageButton::disabledButtonIsGray()
{
    QWidget window;
    window.resize(200, 100);
    ImageButton imageButton(&window, QString(), m_normal);
    imageButton.setHoverImage(m_hover);
    imageButton.setGeometry(QRect(QPoint(50, 40), buttonSize));
    imageButton.setEnabled(false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(&imageButton, &ImageButton::buttonClicked);

    const QImage shown = paintedAlone(imageButton);
    // Black does not follow the weighting used for the orange below, which would leave it at 0; it
    // is expected as light grey 201.
    QCOMPARE(shown.pixelColor(2, 10), QColor(201, 201, 201));
    // (11 * 200 + 16 * 100 + 5 * 50) / 32 = 126
    QCOMPARE(shown.pixelColor(20, 10), QColor(126, 126, 126));
    // The translucent black keeps its alpha of 128 and turns to the same 201. The small tolerances
    // allow for rounding when colours are multiplied by alpha and divided again.
    const QColor translucent = shown.pixelColor(37, 10);
    QVERIFY2(qAbs(translucent.alpha() - 128) <= 1, qPrintable(translucent.name(QColor::HexArgb)));
    QVERIFY2(qAbs(translucent.red() - 201) <= 2 && translucent.red() == translucent.blue(),
             qPrintable(translucent.name(QColor::HexArgb)));

    QTest::mouseMove(&imageButton, QPoint(20, 10));
    QTest::mouseClick(&imageButton, Qt::LeftButton, {}, QPoint(20, 10));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(imageButton.cursor().shape(), Qt::ArrowCursor);
    // The hover image in grey would give (11 * 20 + 16 * 160 + 5 * 20) / 32 = 90, so 126 shows
    // that the pointer did not switch images.
    QCOMPARE(pixelAt(imageButton, QPoint(20, 10)), QColor(126, 126, 126));
}

void TestImageButton::disabledCaptionIsGray()
{
    QFont font;
    // Large and bold, so that the strokes are wide enough to have pixels without any blending at
    // the edges.
    font.setPixelSize(30);
    font.setBold(true);
    ImageButton imageButton(nullptr, QStringLiteral("HIH"), m_white);
    imageButton.resize(120, 40);
    imageButton.setTextFont(font);
    imageButton.setTextColor(Qt::red);

    QCOMPARE(inkOf(imageButton.grab().toImage()).darkest, QColor(Qt::red));
    imageButton.setEnabled(false);
    const Ink ink = inkOf(imageButton.grab().toImage());
    // Red weighted like the image would give 11 * 255 / 32 = 87, so 128 is a grey of the caption's
    // own. Checking it first also proves that there is ink for allGray to judge.
    QCOMPARE(ink.darkest, QColor(128, 128, 128));
    QVERIFY(ink.allGray);
}

void TestImageButton::captionCentredWithoutIcon()
{
    QFont font;
    font.setPixelSize(20);
    ImageButton imageButton(nullptr, QStringLiteral("Login"), m_white);
    imageButton.resize(120, 40);
    imageButton.setTextFont(font);

    const QRect ink = inkOf(imageButton.grab().toImage()).bounds;
    QVERIFY(!ink.isEmpty());
    // The button's centre is (60, 20). The ink is only near it, since the bounds follow the letter
    // shapes, such as the descending g, and not the font's line box.
    QVERIFY2(qAbs(ink.center().x() - 60) <= 2 && qAbs(ink.center().y() - 20) <= 3,
             qPrintable(QStringLiteral("caption centred at %1,%2")
                            .arg(ink.center().x())
                            .arg(ink.center().y())));
}

void TestImageButton::placement_data()
{
    QTest::addColumn<QSize>("iconSize");
    QTest::addColumn<QRect>("storedIconRect");
    QTest::addColumn<QRect>("storedTextRect");
    QTest::addColumn<QRect>("iconRect");
    QTest::addColumn<QRect>("textRect");

    // A null rectangle means that none is stored and the position is to be computed.
    const QRect none;
    // The icon is centred at (146 - 16) / 2 = 65 and (32 - 16) / 2 = 8. The caption starts 4
    // pixels after it, at 65 + 16 + 4 = 85, and takes the remaining 61 of the width at full
    // height.
    QTest::newRow("centred icon, caption after it")
        << QSize(16, 16) << none << none << QRect(65, 8, 16, 16) << QRect(85, 0, 61, 32);
    // (146 - 15) / 2 = 65.5 becomes 65 and 8.5 becomes 8, so the caption starts at 65 + 15 + 4 =
    // 84.
    QTest::newRow("odd leftover truncates")
        << QSize(15, 15) << none << none << QRect(65, 8, 15, 15) << QRect(84, 0, 62, 32);
    QTest::newRow("no icon, caption over the button")
        << QSize(0, 0) << none << none << QRect(73, 16, 0, 0) << QRect(0, 0, 146, 32);
    QTest::newRow("stored rectangles win")
        << QSize(16, 16) << QRect(4, 4, 20, 20) << QRect(30, 2, 50, 20) << QRect(4, 4, 20, 20)
        << QRect(30, 2, 50, 20);
    // The stored size counts, not the icon's own 16: 4 + 20 + 4 = 28, which leaves 146 - 28 = 118.
    QTest::newRow("caption after a stored icon")
        << QSize(16, 16) << QRect(4, 4, 20, 20) << none << QRect(4, 4, 20, 20)
        << QRect(28, 0, 118, 32);
}

void TestImageButton::placement()
{
    QFETCH(QSize, iconSize);
    QFETCH(QRect, storedIconRect);
    QFETCH(QRect, storedTextRect);
    QFETCH(QRect, iconRect);
    QFETCH(QRect, textRect);

    const QRect bounds(0, 0, 146, 32);
    const QRect icon = ImageButton::iconRectFor(bounds, storedIconRect, iconSize);
    QCOMPARE(icon, iconRect);
    // Takes the icon rectangle just computed, as the caption's place depends on it; an empty one
    // gives the caption the whole button.
    QCOMPARE(ImageButton::captionRectFor(bounds, storedTextRect, icon), textRect);
}

void TestImageButton::keys_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");

    QTest::newRow("Space") << Qt::Key_Space << true << 1;
    QTest::newRow("Return") << Qt::Key_Return << true << 1;
    QTest::newRow("Enter") << Qt::Key_Enter << true << 1;
    QTest::newRow("another key") << Qt::Key_A << true << 0;
    QTest::newRow("Space, disabled") << Qt::Key_Space << false << 0;
}

// Tab brings the focus to the button, after a line edit as in a form, and the key clicks it;
// the window's own Return shortcut does not take the key from the focused button.
void TestImageButton::keys()
{
    QFETCH(Qt::Key, key);
    QFETCH(bool, enabled);
    QFETCH(int, clicks);

    QWidget window;
    QLineEdit edit(&window);
    ImageButton imageButton(&window, QStringLiteral("Go"), m_normal);
    imageButton.setGeometry(QRect(QPoint(0, 30), buttonSize));
    imageButton.setEnabled(enabled);
    int shortcutFired = 0;
    // Qt offers a key to shortcuts before the focused widget gets the press, unless that widget
    // claims it by accepting the ShortcutOverride event. The Return row therefore fails if the
    // button stops claiming the key.
    QShortcut shortcut(QKeySequence(Qt::Key_Return), &window);
    connect(&shortcut, &QShortcut::activated, this, [&shortcutFired] { ++shortcutFired; });
    window.show();
    window.activateWindow();
    // Keyboard focus exists only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit.setFocus();
    QSignalSpy clicked(&imageButton, &ImageButton::buttonClicked);

    QTest::keyClick(&edit, Qt::Key_Tab);
    QCOMPARE(imageButton.hasFocus(), enabled);
    // Sent to whichever widget has the focus: for the disabled button Tab passes it over, so the
    // line edit gets the Space.
    QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(shortcutFired, 0);
}

void TestImageButton::screenReaderSeesAPushButton()
{
    QWidget window;
    ImageButton captioned(&window, QStringLiteral("Log in"), m_normal);
    ImageButton named(&window, QString(), m_normal);
    named.setAccessibleName(QStringLiteral("Close"));
    QSignalSpy clicked(&named, &ImageButton::buttonClicked);

    // Qt's accessibility cache owns the returned interfaces, so they are not deleted here.
    QAccessibleInterface *byCaption = QAccessible::queryAccessibleInterface(&captioned);
    QAccessibleInterface *byName = QAccessible::queryAccessibleInterface(&named);
    QVERIFY(byCaption && byName);
    QCOMPARE(byCaption->role(), QAccessible::Button);
    QCOMPARE(byCaption->text(QAccessible::Name), QStringLiteral("Log in"));
    QCOMPARE(byName->text(QAccessible::Name), QStringLiteral("Close"));
    QVERIFY(byName->state().focusable);

    QAccessibleActionInterface *actions = byName->actionInterface();
    QVERIFY(actions);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);
    named.setEnabled(false);
    // The same interface is used after disabling, and the total must stay at 1: a screen reader
    // cannot press a button that the mouse could not.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);
}

QTEST_MAIN(TestImageButton)
#include "tst_imagebutton.moc"
