/*
 * Checks the launcher's embedded pictures, translation tables and style sheet, each read from its
 * resource path. The frame pieces are compared pixel by pixel with pictures built here from alpha
 * tables, while other drawn pictures are probed at single points. The style sheet is compared byte
 * for byte with text put together here, and then applied to a real check box whose indicator is
 * grabbed and compared with the picture for its state. That last test changes the style of the
 * whole application, so cleanup() must undo it after each row.
 */
#include "imagecompare.h"
#include "sharppixmap.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QStyleOptionButton>
#include <QTranslator>
#include <QtTest>

// Links tovalogin_lib alone: every resource below must come with the library, with no
// Q_INIT_RESOURCE in the test.
class TestLauncherResources final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void imagesLoadWithTheirSizes_data();
    void imagesLoadWithTheirSizes();
    void framePiecesMatchTheirTables_data();
    void framePiecesMatchTheirTables();
    void titleBackgroundFadesIntoContentColour();
    void drawnImagesShowTheirColours_data();
    void drawnImagesShowTheirColours();
    void tourPageMarksItsOwnDot_data();
    void tourPageMarksItsOwnDot();

    void tablesLoad_data();
    void tablesLoad();
    void styleSheetIsExactCrlfText();
    void checkBoxIndicatorShowsStateImage_data();
    void checkBoxIndicatorShowsStateImage();
};

namespace {

// What the loaded picture must look like in memory: Opaque has no alpha channel, Alpha has one and
// is not palette-based, Indexed is palette-based and still has transparency.
enum class Pixels { Alpha, Opaque, Indexed };

QImage launcherImage(const QString &fileName)
{
    return QImage(QStringLiteral(":/TovaLogin/images/") + fileName);
}

constexpr QRgb black(int alpha)
{
    return qRgba(0, 0, 0, alpha);
}

// Opacity from the outermost pixel inwards: black that grows stronger over five pixels and ends in
// an opaque line.
constexpr int kEdgeAlpha[] = {4, 12, 23, 39, 58, 255};

// Row by row, black pixels of the given alpha except the opaque pixels where the outline bends.
constexpr QRgb kLeftTopCorner[8][8] = {
    {black(0), black(0), black(0), black(1), black(1), black(1), black(1), black(2)},
    {black(0), black(1), black(1), black(1), black(3), black(4), black(5), black(7)},
    {black(0), black(1), black(2), black(4), black(6), black(8), black(12), black(15)},
    {black(1), black(1), black(4), black(7), black(10), black(15), black(20), black(25)},
    {black(1), black(3), black(6), black(10), black(16), black(22), black(31), black(38)},
    {black(1), black(4), black(9), black(15), black(22), black(32), black(123), black(212)},
    {black(1), black(6), black(12), black(20), black(31), black(148), qRgb(51, 53, 54),
     0xffa4a9ad},
    {black(2), black(7), black(15), black(25), black(38), black(236), 0xffbcc2c7, 0xffd0d6dc},
};

// The opacity depends on the column alone, so all eight rows are equal: column 0 has alpha 4 and
// column 5 has 255.
QImage leftBorder()
{
    QImage image(6, 8, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, black(kEdgeAlpha[x]));
    }
    return image;
}

QImage topBorder()
{
    QImage image(8, 6, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, black(kEdgeAlpha[y]));
    }
    return image;
}

// The table is indexed row first: kLeftTopCorner[5][6], alpha 123, goes to x 6, y 5. Swapping the
// indices would mirror the piece along its diagonal.
QImage leftTopCorner()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, kLeftTopCorner[y][x]);
    }
    return image;
}

// Each channel is judged alone, alpha included, so a tolerance of 2 allows a difference of 2 in
// all four at once.
bool isNear(QColor actual, QColor expected, int tolerance)
{
    return qAbs(actual.red() - expected.red()) <= tolerance
        && qAbs(actual.green() - expected.green()) <= tolerance
        && qAbs(actual.blue() - expected.blue()) <= tolerance
        && qAbs(actual.alpha() - expected.alpha()) <= tolerance;
}

// The style sheet as start-up reads it: the whole resource as Latin-1 text.
QString launcherStyleSheet()
{
    QFile file(QStringLiteral(":/TovaLogin/Resources/TovaLogin.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Puts together the exact bytes of the sheet, so spacing counts as well: some gradient stops
// follow a comma without a space, and this must stay so. Repeated gradient parts are kept in
// strings, and the indicator rules are generated from pairs at the end.
QByteArray expectedStyleSheet()
{
    // The shared tail of the four focus gradients. Each line opens its own gradient and gives its
    // own first stop, since those colours are not all the same; the bracket at the end of this
    // tail closes it.
    const QByteArray glowStops = "stop:0.35 rgba(88, 193, 248, 125), "
                                 "stop:0.67 rgba(128, 128, 128, 40), "
                                 "stop:1 rgba(128, 128, 128, 20))";
    const QByteArray restingSide = "qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                                   "stop:0 rgba(202, 212, 218, 255), "
                                   "stop:1 rgba(215, 227, 233, 255))";
    QByteArrayList lines = {
        "QLineEdit",
        "{",
        "    padding-left: 3px;",
        "    border-radius: 2px;",
        "    border: 1px solid;",
        "    margin: 2px;",
        "    border-top-color: rgba(199, 210, 215, 255);",
        "    border-bottom-color: rgba(214, 225, 232, 255);",
        "    border-left-color: " + restingSide + ";",
        "    border-right-color: " + restingSide + ";",
        "    background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(169, 169, 169, 90), stop:0.15 rgba(255, 255, 255, 255),"
        "stop:1 rgba(255, 255, 255, 255));",
        "    color: black;",
        "    selection-color: white;",
        "    selection-background-color: rgb(51, 153, 255);",
        "}",
        "",
        "QLineEdit:focus,QLineEdit:hover",
        "{",
        "    padding-left: 3px;",
        "    border: 3px solid;",
        "    margin: 0px;",
        "    border-radius: 0px;",
        "    border-left-color: qlineargradient(spread:pad, x1:1, y1:0, x2:0, y2:0, "
        "stop:0 rgba(88, 193, 248, 255)," + glowStops + ";",
        "    border-right-color: qlineargradient(spread:pad, x1:0, y1:0, x2:1, y2:0, "
        "stop:0 rgba(91, 196, 250, 255)," + glowStops + ";",
        "    border-top-color: qlineargradient(spread:pad, x1:0, y1:1, x2:0, y2:0, "
        "stop:0 rgba(81, 192, 250, 255)," + glowStops + ";",
        "    border-bottom-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
        "stop:0 rgba(81, 192, 250, 255)," + glowStops + ";",
        "    background-color: white;",
        "    color: black;",
        "    selection-color: white;",
        "    selection-background-color: rgb(51, 153, 255);",
        "}",
        "",
        "TovaLogin QCheckBox",
        "{",
        "    color: black;",
        "}",
        "",
        "TovaLogin QCheckBox:disabled",
        "{",
        "    color: rgb(109, 109, 109);",
        "}",
    };
    // Pairs of a state and its picture, so the number of strings must stay even. Their order is
    // the order of the rules in the sheet; the hover rules stand after the plain ones they have to
    // override.
    const QByteArrayList indicatorRules = {
        "checked", "chkbox_checked",
        "unchecked", "chkbox_unchecked",
        "disabled::checked", "chkbox_checked_disable",
        "hover::checked", "chkbox_checked_hover",
        "hover::unchecked", "chkbox_unchecked_hover",
        "disabled::unchecked", "chkbox_unchecked_disable",
    };
    // The first pair gives an empty line, QCheckBox::indicator::checked, the opening brace, the
    // image line with chkbox_checked.png and the closing brace.
    for (int i = 0; i < indicatorRules.size(); i += 2) {
        lines << "" << "QCheckBox::indicator::" + indicatorRules[i] << "{"
              << "    image: url(:/TovaLogin/images/" + indicatorRules[i + 1] + ".png);"
              << "}";
    }
    // join() puts line ends between the lines only, so the last one is added by hand.
    return lines.join("\r\n") + "\r\n";
}

// Gives the test the indicator's place as the style computes it.
class IndicatorProbe final : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

    // In the box's own coordinates. The style in force decides the place, so the application's
    // style sheet has to be set before this is asked.
    QRect indicatorRect() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    }
};

} // namespace

void TestLauncherResources::cleanup()
{
    // Qt Test calls cleanup() after every row, also after a failed one, so a sheet set for one row
    // never reaches the next.
    qApp->setStyleSheet(QString());
}

void TestLauncherResources::imagesLoadWithTheirSizes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Pixels>("pixels");

    const struct {
        const char *fileName;
        int width;
        int height;
        Pixels pixels;
    } images[] = {
        {"left_border.png", 6, 8, Pixels::Alpha},
        {"right_border.png", 6, 8, Pixels::Alpha},
        {"top_border.png", 8, 6, Pixels::Alpha},
        {"bottom_border.png", 8, 6, Pixels::Alpha},
        {"left_top_conner.png", 8, 8, Pixels::Alpha},
        {"right_top_conner.png", 8, 8, Pixels::Alpha},
        {"left_bottom_conner.png", 8, 8, Pixels::Alpha},
        {"right_bottom_conner.png", 8, 8, Pixels::Alpha},
        {"title_background.png", 2, 36, Pixels::Opaque},
        {"close.png", 28, 21, Pixels::Alpha},
        {"close_hover.png", 28, 22, Pixels::Alpha},
        {"close_pressed.png", 28, 22, Pixels::Alpha},
        {"icon.png", 48, 21, Pixels::Alpha},
        {"avatar.png", 96, 96, Pixels::Indexed},
        {"logo.png", 32, 32, Pixels::Indexed},
        {"mark.png", 16, 16, Pixels::Alpha},
        {"login.png", 143, 29, Pixels::Alpha},
        {"login_hover.png", 146, 32, Pixels::Alpha},
        {"login_pressed.png", 146, 32, Pixels::Alpha},
        {"chkbox_checked.png", 16, 16, Pixels::Alpha},
        {"chkbox_checked_hover.png", 16, 16, Pixels::Alpha},
        {"chkbox_checked_disable.png", 16, 16, Pixels::Alpha},
        {"chkbox_unchecked.png", 16, 16, Pixels::Alpha},
        {"chkbox_unchecked_hover.png", 16, 16, Pixels::Alpha},
        {"chkbox_unchecked_disable.png", 16, 16, Pixels::Alpha},
        {"pp-btn.png", 96, 32, Pixels::Alpha},
        {"pp-btn-hover.png", 96, 32, Pixels::Opaque},
        {"pp-btn-pressed.png", 96, 32, Pixels::Opaque},
        {"pp-btn-left.png", 25, 38, Pixels::Alpha},
        {"pp-btn-left-down.png", 25, 38, Pixels::Alpha},
        {"pp-btn-right.png", 25, 38, Pixels::Alpha},
        {"pp-btn-right-down.png", 25, 38, Pixels::Alpha},
        {"pop1.png", 636, 564, Pixels::Alpha},
        {"pop2.png", 636, 564, Pixels::Alpha},
        {"pop3.png", 636, 564, Pixels::Alpha},
    };
    // Each picture gives two rows: close.png with 28 x 21 pixels is followed by its twin with 56 x
    // 42. The twin's name has to contain @2x, because the test tells by it which pixel ratio to
    // expect.
    for (const auto &image : images) {
        const QString fileName = QString::fromLatin1(image.fileName);
        const QSize size(image.width, image.height);
        QTest::newRow(image.fileName) << fileName << size << image.pixels;
        // Its twin for screens above 100 %, drawn at twice the size.
        const QString twin = tova::doubleDensityPath(fileName);
        QTest::newRow(qPrintable(twin)) << twin << size * 2 << image.pixels;
    }
}

void TestLauncherResources::imagesLoadWithTheirSizes()
{
    QFETCH(QString, fileName);
    QFETCH(QSize, size);
    QFETCH(Pixels, pixels);

    const QImage image = launcherImage(fileName);
    QVERIFY2(!image.isNull(), qPrintable(fileName));
    QCOMPARE(image.size(), size);
    QCOMPARE(image.devicePixelRatio(), fileName.contains(QLatin1String("@2x")) ? 2.0 : 1.0);
    // For a palette picture this asks whether any palette colour is transparent, so Indexed
    // pictures must have one.
    QCOMPARE(image.hasAlphaChannel(), pixels != Pixels::Opaque);
    QCOMPARE(image.format() == QImage::Format_Indexed8, pixels == Pixels::Indexed);
}

void TestLauncherResources::framePiecesMatchTheirTables_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QImage>("expected");

    const QImage corner = leftTopCorner();
    // mirrored() takes horizontal first, then vertical. One corner table serves four pictures: as
    // it is, flipped across, flipped down, and flipped both ways for the right bottom piece.
    const QImage bottomCorner = corner.mirrored(false, true);
    QTest::newRow("left border") << "left_border.png" << leftBorder();
    QTest::newRow("right border") << "right_border.png" << leftBorder().mirrored(true, false);
    QTest::newRow("top border") << "top_border.png" << topBorder();
    QTest::newRow("bottom border") << "bottom_border.png" << topBorder().mirrored(false, true);
    QTest::newRow("left top") << "left_top_conner.png" << corner;
    QTest::newRow("right top") << "right_top_conner.png" << corner.mirrored(true, false);
    QTest::newRow("left bottom") << "left_bottom_conner.png" << bottomCorner;
    QTest::newRow("right bottom") << "right_bottom_conner.png"
                                  << bottomCorner.mirrored(true, false);
}

void TestLauncherResources::framePiecesMatchTheirTables()
{
    QFETCH(QString, fileName);
    QFETCH(QImage, expected);

    // All pixels count here, so even a fully transparent pixel must be stored as black to match
    // black(0).
    const QString difference = firstPixelDifference(launcherImage(fileName), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLauncherResources::titleBackgroundFadesIntoContentColour()
{
    const QImage image = launcherImage(QStringLiteral("title_background.png"));
    // Without this a null picture would pass, as the loops below would have nothing to check.
    QCOMPARE(image.size(), QSize(2, 36));
    const QColor top(0xD1, 0xD9, 0xDF);
    const QColor fill(0xF6, 0xFA, 0xFD);
    for (int y = 0; y < image.height(); ++y) {
        // Straight from the top colour at row 0 to the content colour at row 25, then flat.
        const double t = qMin(y / 25.0, 1.0);
        // Row 10 as an example: t is 0.4, red 209 + 37 x 0.4 = 223.8 gives 224, green 217 + 33 x
        // 0.4 = 230.2 gives 230, and blue 223 + 30 x 0.4 gives 235.
        const QColor expected(qRound(top.red() + (fill.red() - top.red()) * t),
                              qRound(top.green() + (fill.green() - top.green()) * t),
                              qRound(top.blue() + (fill.blue() - top.blue()) * t));
        // The two end colours are whole numbers and must match exactly; between them rounding may
        // differ by one.
        const int tolerance = (y == 0 || y >= 25) ? 0 : 1;
        for (int x = 0; x < image.width(); ++x) {
            const QColor actual = image.pixelColor(x, y);
            QVERIFY2(isNear(actual, expected, tolerance),
                     qPrintable(QStringLiteral("row %1 is %2").arg(y).arg(actual.name())));
        }
    }
}

// Each row probes one pixel of a picture. A colour given as one number is opaque in QColor, so
// such a row also requires the pixel to be opaque within the tolerance. The avatar background uses
// the four-part form to ask for alpha 0.
void TestLauncherResources::drawnImagesShowTheirColours_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("close tab") << "close.png" << QPoint(14, 0) << QColor(0xD4DBE2);
    QTest::newRow("close hover tab") << "close_hover.png" << QPoint(14, 0) << QColor(0xE95744);
    QTest::newRow("close pressed tab") << "close_pressed.png" << QPoint(14, 0)
                                       << QColor(0xC73623);
    QTest::newRow("sign-in fill") << "login.png" << QPoint(71, 14) << QColor(0xF7FAFD);
    QTest::newRow("sign-in pressed fill") << "login_pressed.png" << QPoint(73, 16)
                                          << QColor(0xF7FAFD);
    QTest::newRow("tour button") << "pp-btn.png" << QPoint(48, 16) << QColor(0x6DA9E6);
    QTest::newRow("tour button hover") << "pp-btn-hover.png" << QPoint(48, 16)
                                       << QColor(0x5F94D4);
    QTest::newRow("tour button pressed") << "pp-btn-pressed.png" << QPoint(48, 16)
                                         << QColor(0x4F7DC2);
    QTest::newRow("disabled box") << "chkbox_unchecked_disable.png" << QPoint(8, 8)
                                  << QColor(0xE5EAEE);
    QTest::newRow("avatar silhouette") << "avatar.png" << QPoint(48, 40) << QColor(Qt::black);
    QTest::newRow("avatar background") << "avatar.png" << QPoint(2, 2) << QColor(0, 0, 0, 0);
}

void TestLauncherResources::drawnImagesShowTheirColours()
{
    QFETCH(QString, fileName);
    QFETCH(QPoint, point);
    QFETCH(QColor, colour);

    QColor actual = launcherImage(fileName).pixelColor(point);
    if (colour.alpha() == 0)
        actual = QColor(0, 0, 0, actual.alpha()); // a transparent pixel's colour is not seen
    QVERIFY2(isNear(actual, colour, 2), qPrintable(actual.name(QColor::HexArgb)));
}

void TestLauncherResources::tourPageMarksItsOwnDot_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("pop1") << 0;
    QTest::newRow("pop2") << 1;
    QTest::newRow("pop3") << 2;
}

void TestLauncherResources::tourPageMarksItsOwnDot()
{
    QFETCH(int, page);

    const QImage image = launcherImage(QStringLiteral("pop%1.png").arg(page + 1));
    for (int dot = 0; dot < 3; ++dot) {
        // The dots lie 16 pixels apart around the middle of the 636 pixel wide picture: x is 302,
        // 318 and 334.
        const QColor colour = image.pixelColor(318 + 16 * (dot - 1), 467);
        // Green has to lead both other channels by more than 60: (100, 161, 100) counts, (100,
        // 160, 100) does not.
        const bool green = colour.green() > colour.red() + 60
                           && colour.green() > colour.blue() + 60;
        // Comparing the two truth values checks both directions: the page's own dot is green and
        // the other two are not.
        QVERIFY2(green == (dot == page), qPrintable(QStringLiteral("dot %1 is %2")
                                                        .arg(dot).arg(colour.name())));
    }
    // The face is opaque inside a frame whose outermost pixels let the desktop through.
    QCOMPARE(image.pixelColor(318, 300).alpha(), 255);
    const int edgeAlpha = image.pixelColor(318, 0).alpha();
    QVERIFY2(edgeAlpha > 0 && edgeAlpha < 255, qPrintable(QString::number(edgeAlpha)));
    QVERIFY(image.pixelColor(30, 540).lightness() < image.pixelColor(30, 480).lightness());
}

void TestLauncherResources::tablesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("zh") << ":/TovaLogin/tovalogin_zh.qm";
    QTest::newRow("zh_tw") << ":/TovaLogin/tovalogin_zh_tw.qm";
}

void TestLauncherResources::tablesLoad()
{
    QFETCH(QString, path);

    QTranslator table;
    QVERIFY(table.load(path));
    QVERIFY(!table.isEmpty());
}

void TestLauncherResources::styleSheetIsExactCrlfText()
{
    QFile file(QStringLiteral(":/TovaLogin/Resources/TovaLogin.qss"));
    // Opened without QIODevice::Text, which would turn the line ends being tested into plain
    // newlines.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expectedStyleSheet());
}

// A disabled box is not hovered in any row, so the six rows ask once for the picture of each of
// the sheet's six indicator rules.
void TestLauncherResources::checkBoxIndicatorShowsStateImage_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("checked") << true << true << false << "chkbox_checked.png";
    QTest::newRow("unchecked") << false << true << false << "chkbox_unchecked.png";
    QTest::newRow("disabled checked") << true << false << false << "chkbox_checked_disable.png";
    QTest::newRow("disabled unchecked") << false << false << false
                                        << "chkbox_unchecked_disable.png";
    // Both the plain and the hover rule match here; the later hover rule must win.
    QTest::newRow("hovered checked") << true << true << true << "chkbox_checked_hover.png";
    QTest::newRow("hovered unchecked") << false << true << true << "chkbox_unchecked_hover.png";
}

void TestLauncherResources::checkBoxIndicatorShowsStateImage()
{
    QFETCH(bool, checked);
    QFETCH(bool, enabled);
    QFETCH(bool, hovered);
    QFETCH(QString, fileName);

    // Set up before the sheet is applied, since Qt reports a sheet it cannot parse only as a
    // warning. The pattern fits both stylesheet and style sheet in any letter case.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("style ?sheet"),
                                            QRegularExpression::CaseInsensitiveOption));
    const QString styleSheet = launcherStyleSheet();
    QVERIFY(!styleSheet.isEmpty());
    qApp->setStyleSheet(styleSheet);

    QWidget window;
    IndicatorProbe box(QStringLiteral("Remember password"), &window);
    box.setChecked(checked);
    box.setEnabled(enabled);
    // Leaves room around the box, so that the pointer can first stand at (1, 1) outside it.
    box.move(10, 10);
    window.resize(200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect indicator = box.indicatorRect();
    if (hovered) {
        // The pointer starts outside and then enters the indicator, so the box sees it arrive.
        // That reaches the box through the event loop, hence the waiting check before the grab.
        QTest::mouseMove(&window, QPoint(1, 1));
        QTest::mouseMove(&box, indicator.center());
        QTRY_VERIFY(box.underMouse());
    }

    // The grabbed picture and the indicator's place both start at the box's corner, so the box's
    // position in the window plays no part. copy() counts in pixels, so the units agree at a pixel
    // ratio of 1.
    const QImage shown = box.grab().toImage().copy(indicator);
    // Partly transparent pixels are blended with the background in the grab, so only the opaque
    // ones are compared. The size is still compared first.
    const QString difference = firstPixelDifference(shown, launcherImage(fileName), true);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_MAIN(TestLauncherResources)

#include "tst_launcherresources.moc"
