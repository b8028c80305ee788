#include "httpfake.h"
#include "sandbox.h"
#include "screenshots.h"
#include "windowfixture.h"

#include "chrome/imagebutton.h"
#include "launcherstate.h"
#include "login/tovalogin.h"
#include "platform.h"
#include "reportaccount.h"
#include "startup.h"
#include "tovacrashreporter.h"
#include "update/checkupdate.h"
#include "update/installeraddressbox.h"
#include "welcome/updatefailed.h"
#include "welcome/welcomepage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTextEdit>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

const QString updateHost = QStringLiteral("update.tova.example");

// The colours a desk's high-contrast theme hands to every program: light text on black, or
// dark text on white, with disabled text in a colour of its own.
QPalette highContrast(const QColor &background, const QColor &text, const QColor &disabled,
                      const QColor &highlight, const QColor &highlightedText)
{
    QPalette palette(background);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                                     QPalette::Button, QPalette::ToolTipBase}) {
        palette.setColor(role, background);
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                     QPalette::BrightText, QPalette::ToolTipText}) {
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    return palette;
}

double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF())
           + 0.0722 * linear(colour.blueF());
}

// The ratio by which one colour is lighter than the other, from 1 (the same) to 21.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text a widget shows, and how to take it away for a moment without side effects.
struct ShownText
{
    QWidget *widget;
    QString text;
    std::function<void(bool)> show;
};

QList<ShownText> textsOf(QWidget *window)
{
    QList<ShownText> texts;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        ShownText shown{widget, QString(), {}};
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            shown.text = label->text();
            shown.show = [label, text = shown.text](bool on) { label->setText(on ? text : ""); };
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            shown.text = button->text();
            shown.show = [button, text = shown.text](bool on) { button->setText(on ? text : ""); };
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            shown.text = edit->text();
            shown.show = [edit, text = shown.text](bool on) { edit->setText(on ? text : ""); };
        } else if (auto *edit = qobject_cast<QTextEdit *>(widget)) {
            shown.text = edit->toPlainText();
            shown.show = [edit, text = shown.text](bool on) {
                edit->setPlainText(on ? text : "");
            };
        } else if (auto *bar = qobject_cast<QProgressBar *>(widget)) {
            shown.text = bar->isTextVisible() ? bar->text() : QString();
            shown.show = [bar](bool on) { bar->setTextVisible(on); };
        } else if (auto *button = qobject_cast<ImageButton *>(widget)) {
            shown.text = button->text();
            shown.show = [button, text = shown.text](bool on) {
                button->setText(on ? text : "", QRect());
            };
        }
        if (!shown.text.isEmpty())
            texts << shown;
    }
    return texts;
}

// Pixels of the widget's area that show its text in a colour at least 2:1 away from what is
// drawn there without it. Text in the theme's colour on a background of our own reaches about
// 1:1 when they clash; the faintest text drawn on purpose, the tour button's white caption on
// its light-blue image, reaches 2.5:1.
int standingOutPixels(QWidget *window, const ShownText &shown)
{
    const QImage withText = window->grab().toImage();
    {
        const QSignalBlocker quiet(shown.widget); // nothing may react to the emptied text
        shown.show(false);
    }
    const QImage without = window->grab().toImage();
    {
        const QSignalBlocker quiet(shown.widget);
        shown.show(true);
    }
    const qreal ratio = withText.devicePixelRatio();
    const QRect area(shown.widget->mapTo(window, QPoint(0, 0)) * ratio,
                     shown.widget->size() * ratio);
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += contrast(withText.pixelColor(x, y), without.pixelColor(x, y)) >= 2.0;
        }
    }
    return count;
}

} // namespace

// Our windows under a desk's high-contrast theme, with the launcher's style sheet as start-up
// sets it: every text a window shows must stand out from what lies behind it, whether the
// window follows the theme's colours or keeps its own.
class TestHighContrast final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void textsStandOut_data();
    void textsStandOut();

private:
    QWidget *open(const QString &window);

    Sandbox m_sandbox;
    HttpFake m_fake;
};

void TestHighContrast::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    QVERIFY(m_fake.isListening());
    m_sandbox.enter();
    m_sandbox.writeDeployment({{"launcher", {{"updateServerUrl", "http://" + updateHost}}}});
    qputenv("http_proxy", m_fake.proxyAddress());
    HttpFake::Answer reply;
    reply.body = WindowFixture::mandatoryUpgradeReply();
    m_fake.setAnswer(updateHost, QStringLiteral("/VersionServlet"), reply);
    LauncherState::clientVersion = QStringLiteral("2.20.000");
    tova::platform::setExitInterceptor([](int) {});
    // A steady cursor draws the same in both pictures of a field.
    QApplication::setCursorFlashTime(0);
    Startup::applyStyleSheet(*qApp);
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestHighContrast::cleanup()
{
    WindowFixture::closeTopLevelWindows();
    QApplication::setPalette(QPalette());
}

QWidget *TestHighContrast::open(const QString &window)
{
    QWidget *shown = nullptr;
    if (window.startsWith(QLatin1String("login"))) {
        auto *login = new TovaLogin(nullptr);
        if (window == QLatin1String("login typed in")) {
            QTest::keyClicks(login->findChild<QLineEdit *>("le_username"), "anna@tova.example");
            QTest::keyClicks(login->findChild<QLineEdit *>("le_password"), "secret");
        }
        shown = login;
    } else if (window == QLatin1String("tour")) {
        shown = new WelcomePage(nullptr);
    } else if (window.startsWith(QLatin1String("status"))) {
        auto *check = new CheckUpdate(QStringLiteral("tova.example"), true, new QWidget);
        if (!QTest::qWaitFor([check] { return check->isVisible(); }))
            return nullptr;
        if (window == QLatin1String("status installing"))
            check->showInstallProgress(1, 3);
        shown = check;
    } else if (window == QLatin1String("failure")) {
        auto *failure = new UpdateFailed;
        failure->showDownloadFailed();
        shown = failure;
    } else if (window == QLatin1String("installer address")) {
        shown = new InstallerAddressBox(QStringLiteral("http://update.tova.example/setup.exe"));
    } else {
        auto *reporter = new TovaCrashReporter(qApp, QStringLiteral("anna@tova.example"),
                                               ReportAccount(), nullptr);
        reporter->findChild<QTextEdit *>()->setPlainText("It ended when I opened a chat.");
        shown = reporter;
    }
    shown->show();
    return QTest::qWaitForWindowExposed(shown) ? shown : nullptr;
}

void TestHighContrast::textsStandOut_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QPalette>("palette");

    const QPalette black = highContrast(Qt::black, Qt::white, QColor(63, 242, 63),
                                        QColor(26, 235, 255), Qt::black);
    const QPalette white = highContrast(Qt::white, Qt::black, QColor(96, 0, 0),
                                        QColor(55, 0, 110), Qt::white);
    // "login" shows the disabled check boxes and sign-in button of an empty form.
    for (const char *window : {"login", "login typed in", "tour", "status prompt",
                               "status installing", "failure", "installer address", "crash"}) {
        QTest::addRow("%s, white on black", window) << QString::fromLatin1(window) << black;
        QTest::addRow("%s, black on white", window) << QString::fromLatin1(window) << white;
    }
}

void TestHighContrast::textsStandOut()
{
    QFETCH(QString, window);
    QFETCH(QPalette, palette);

    QApplication::setPalette(palette);
    QWidget *shown = open(window);
    QVERIFY(shown);
    const QString name = QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    QVERIFY(shown->grab().save(Screenshots::path("high-contrast-" + name + ".png")));

    // A selection swaps both colours for the selection's own; the texts are judged unselected.
    for (QLineEdit *edit : shown->findChildren<QLineEdit *>())
        edit->deselect();
    const QList<ShownText> texts = textsOf(shown);
    QVERIFY(!texts.isEmpty());
    QStringList faint;
    for (const ShownText &text : texts) {
        const QRect place = text.widget->geometry();
        const int pixels = standingOutPixels(shown, text);
        QCOMPARE(text.widget->geometry(), place); // the picture without text is of the same layout
        if (pixels < 10)
            faint << QStringLiteral("%1 \"%2\": %3 pixels").arg(text.widget->objectName(),
                                                                text.text).arg(pixels);
    }
    QVERIFY2(faint.isEmpty(), qPrintable(faint.join("; ")));
}

QTEST_MAIN(TestHighContrast)

#include "tst_highcontrast.moc"
