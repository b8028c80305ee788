#include "httpfake.h"
#include "sandbox.h"
#include "screenshots.h"
#include "windowfixture.h"

#include "launcherstate.h"
#include "login/tovalogin.h"
#include "platform.h"
#include "reportaccount.h"
#include "tovacrashreporter.h"
#include "update/checkupdate.h"
#include "welcome/updatefailed.h"
#include "welcome/welcomepage.h"

#include <QApplication>
#include <QPaintEngine>
#include <QtTest>

namespace {

const QString updateHost = QStringLiteral("update.tova.example");

// Paints nothing; remembers the device pixel ratio and size of every pixmap and image that is
// drawn through it.
class RecordingEngine final : public QPaintEngine
{
public:
    // Without the features QPainter would hand over pixmaps it had scaled itself.
    RecordingEngine()
        : QPaintEngine(AllFeatures)
    {}

    QStringList lowDensity; // what was drawn below the wanted ratio
    int drawn = 0;
    qreal wanted = 1.0;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return User; }
    void drawPixmap(const QRectF &target, const QPixmap &pixmap, const QRectF &) override
    {
        record(target, pixmap.size(), pixmap.devicePixelRatio());
    }
    void drawTiledPixmap(const QRectF &target, const QPixmap &pixmap, const QPointF &) override
    {
        record(target, pixmap.size(), pixmap.devicePixelRatio());
    }
    void drawImage(const QRectF &target, const QImage &image, const QRectF &,
                   Qt::ImageConversionFlags) override
    {
        record(target, image.size(), image.devicePixelRatio());
    }
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override {}
    void drawRects(const QRectF *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}

private:
    void record(const QRectF &target, const QSize &size, qreal ratio)
    {
        ++drawn;
        if (ratio + 1e-9 < wanted) {
            lowDensity << QStringLiteral("%1x%2 at ratio %3 into %4x%5")
                              .arg(size.width()).arg(size.height()).arg(ratio)
                              .arg(target.width()).arg(target.height());
        }
    }
};

class RecordingDevice final : public QPaintDevice
{
public:
    // The device itself has ratio 1, so that the widgets paint straight into it; wanted is
    // the ratio their images must carry.
    RecordingDevice(const QSize &logicalSize, qreal wanted)
        : m_size(logicalSize)
    {
        m_engine.wanted = wanted;
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    RecordingEngine &engine() const { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return m_size.width() * 254 / 960;
        case PdmHeightMM:
            return m_size.height() * 254 / 960;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return qRound(devicePixelRatioFScale());
        default:
            return 96; // the dots per inch
        }
    }

private:
    QSize m_size;
    mutable RecordingEngine m_engine;
};

} // namespace

// The windows on a screen above 100 % (QT_SCALE_FACTOR, set by CTest to 2 and to 1.5): the
// same logical size and layout as at 100 %, every image drawn from its twin made for the
// scale, and the pixels on the screen those of the twin, not of an enlarged 1x image.
class TestHiDpi final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void logicalGeometryKept_data();
    void logicalGeometryKept();
    void paintedImagesCarryTheScale_data();
    void paintedImagesCarryTheScale();
    void clicksLandWhereTheButtonShows();
    void closeButtonShowsItsTwinPixels();

private:
    static void addWindows();
    QWidget *open(const QString &window);

    Sandbox m_sandbox;
    HttpFake m_fake;
    QList<int> m_exits;
};

void TestHiDpi::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    QVERIFY(m_fake.isListening());
    // Without the scale in effect every check below would pass at 100 % as well.
    QVERIFY2(qApp->devicePixelRatio() > 1.0, "run under QT_SCALE_FACTOR above 1");
    m_sandbox.enter();
    m_sandbox.writeDeployment({{"launcher", {{"updateServerUrl", "http://" + updateHost}}}});
    qputenv("http_proxy", m_fake.proxyAddress());
    HttpFake::Answer reply;
    reply.body = WindowFixture::mandatoryUpgradeReply();
    m_fake.setAnswer(updateHost, QStringLiteral("/VersionServlet"), reply);
    LauncherState::clientVersion = QStringLiteral("2.20.000");
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
}

void TestHiDpi::cleanup()
{
    WindowFixture::closeTopLevelWindows();
    m_exits.clear();
}

void TestHiDpi::addWindows()
{
    using Sizes = QHash<QString, QSize>;
    QTest::addColumn<QString>("window");
    QTest::addColumn<QSize>("size");
    // Where the layout follows an image's size, it follows the image's logical size.
    QTest::addColumn<Sizes>("imageSized");
    QTest::newRow("login") << "login" << QSize(329, 229)
                           << Sizes{{"closeButton", {28, 21}}, {"lb_icon", {48, 21}}};
    QTest::newRow("tour") << "tour" << QSize(636, 564)
                          << Sizes{{"previous", {25, 38}}, {"next", {25, 38}}};
    QTest::newRow("prompt") << "prompt" << QSize(400, 90) << Sizes();
    QTest::newRow("failure") << "failure" << QSize(400, 120) << Sizes();
    QTest::newRow("crash") << "crash" << QSize(440, 370) << Sizes();
}

QWidget *TestHiDpi::open(const QString &window)
{
    QWidget *shown = nullptr;
    if (window == QLatin1String("login")) {
        shown = new TovaLogin(nullptr);
    } else if (window == QLatin1String("tour")) {
        shown = new WelcomePage(nullptr);
    } else if (window == QLatin1String("prompt")) {
        auto *check = new CheckUpdate(QStringLiteral("tova.example"), true, new QWidget);
        if (!QTest::qWaitFor([check] { return check->isVisible(); }))
            return nullptr;
        shown = check;
    } else if (window == QLatin1String("failure")) {
        auto *failure = new UpdateFailed;
        failure->showUpgradeFailed();
        shown = failure;
    } else {
        shown = new TovaCrashReporter(qApp, QStringLiteral("anna@tova.example"),
                                      ReportAccount(), nullptr);
    }
    shown->show();
    return QTest::qWaitForWindowExposed(shown) ? shown : nullptr;
}

void TestHiDpi::logicalGeometryKept_data()
{
    addWindows();
}

void TestHiDpi::logicalGeometryKept()
{
    using Sizes = QHash<QString, QSize>;
    QFETCH(QString, window);
    QFETCH(QSize, size);
    QFETCH(Sizes, imageSized);

    QWidget *shown = open(window);
    QVERIFY(shown);
    QCOMPARE(shown->size(), size);
    QCOMPARE(shown->devicePixelRatio(), qApp->devicePixelRatio());
    for (auto it = imageSized.cbegin(); it != imageSized.cend(); ++it) {
        const QWidget *child = shown->findChild<QWidget *>(it.key());
        QVERIFY2(child, qPrintable(it.key()));
        QCOMPARE(child->size(), it.value());
    }
}

void TestHiDpi::paintedImagesCarryTheScale_data()
{
    addWindows();
}

void TestHiDpi::paintedImagesCarryTheScale()
{
    QFETCH(QString, window);

    QWidget *shown = open(window);
    QVERIFY(shown);
    RecordingDevice device(shown->size(), qApp->devicePixelRatio());
    shown->render(&device);
    RecordingEngine &engine = device.engine();
    QVERIFY2(engine.drawn > 0, "no image was drawn");
    QVERIFY2(engine.lowDensity.isEmpty(), qPrintable(engine.lowDensity.join(QLatin1String("; "))));
}

// The close image sits at the title bar's right end (x 7 to 322), one pixel short of it, 28x21.
// A button laid out at the image's pixel size would reach left of the image and take the first
// click as well. Each click goes to the widget under the point, as the window system's would.
void TestHiDpi::clicksLandWhereTheButtonShows()
{
    QWidget *login = open(QStringLiteral("login"));
    QVERIFY(login);
    const auto clickAt = [login](const QPoint &point) {
        QWidget *target = login->childAt(point);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(login, point));
    };
    const QRect closeImage(7 + 315 - 1 - 28, 7, 28, 21);
    clickAt(closeImage.topLeft() + QPoint(-3, 10));
    QCOMPARE(m_exits, QList<int>{});
    clickAt(closeImage.topLeft() + QPoint(2, 10));
    QCOMPARE(m_exits, QList<int>{0});
}

// A rendering at 200 % must show the twin's own pixels. The comparison is made where the twin is
// opaque, and it is checked to tell the twin from the 1x image enlarged, so an enlarged image
// could not pass.
void TestHiDpi::closeButtonShowsItsTwinPixels()
{
    if (!qFuzzyCompare(qApp->devicePixelRatio(), 2.0))
        QSKIP("an exact pixel comparison needs a whole scale; this run is at another");
    QWidget *login = open(QStringLiteral("login"));
    QVERIFY(login);
    const QWidget *close = login->findChild<QWidget *>(QStringLiteral("closeButton"));
    QVERIFY(close);
    const QImage face = login->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(face.save(Screenshots::path("login-window-200.png")));
    QCOMPARE(face.size(), login->size() * 2);

    const QImage twin = QImage(QStringLiteral(":/TovaLogin/images/close@2x.png"))
                            .convertToFormat(QImage::Format_ARGB32);
    const QImage enlarged = QImage(QStringLiteral(":/TovaLogin/images/close.png"))
                                .convertToFormat(QImage::Format_ARGB32)
                                .scaled(twin.size());
    const QPoint origin = close->mapTo(login, QPoint(0, 0)) * 2;
    int compared = 0;
    int enlargedDiffers = 0;
    for (int y = 0; y < twin.height(); ++y) {
        for (int x = 0; x < twin.width(); ++x) {
            if (qAlpha(twin.pixel(x, y)) != 255)
                continue;
            ++compared;
            const QRgb shown = face.pixel(origin + QPoint(x, y));
            QVERIFY2(shown == twin.pixel(x, y),
                     qPrintable(QStringLiteral("pixel %1,%2 of the close button").arg(x).arg(y)));
            enlargedDiffers += enlarged.pixel(x, y) != shown;
        }
    }
    QVERIFY(compared > 500);
    QVERIFY(enlargedDiffers > 50);
}

QTEST_MAIN(TestHiDpi)

#include "tst_hidpi.moc"
