#include "desktopdriver.h"
#include "launcherinstallation.h"
#include "screenpixels.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QSettings>
#include <QtTest>

#include <memory>

// Signing in as a user meets it: TovaLogin.exe on a virtual display, worked with real clicks,
// typing and Return; the version service accepts the installed client, so the launcher hands
// the account to the stand-in client and ends.
namespace {

// Titles are matched as regular expressions; the anchors keep out a longer title that merely
// contains the word.
const QString tourTitle = QStringLiteral("^MainWindow$");
const QString loginTitle = QStringLiteral("^Form$");
// Points are relative to the window's top left corner and hit the widget's middle: 270 + 96 / 2 =
// 318, 523 + 32 / 2 = 539.
const QPoint tourMainButton(318, 539); // 270, 523, 96 x 32
const QPoint userNameField(210, 84);   // 120, 70, 181 x 28
const QPoint passwordField(210, 120);  // 120, 106, 181 x 28
const QRect rememberIndicator(120, 142, 16, 16);
const QRect automaticIndicator(120, 159, 16, 16); // below: the English captions are long
// Left of the fields and check boxes, which begin at x 120, so none of them covers the sampled
// pixel.
const QPoint contentPoint(30, 200);
const QColor contentColour(246, 250, 253);
const QString jid = QStringLiteral("alice@tova.example");
constexpr int limitMs = 30000;

bool isBlack(const QColor &colour)
{
    // A colour's value is its largest component, so only pure black counts; (1, 1, 1) already does
    // not.
    return colour.value() == 0;
}

// The style sheet's check mark.
bool isMarkGreen(const QColor &colour)
{
    // The margin of 60 keeps pale backgrounds out: contentColour has green 250 against red 246 and
    // blue 253.
    return colour.green() > colour.red() + 60 && colour.green() > colour.blue() + 60;
}

// A window's picture is drawn once most of it is no longer the black of the empty screen.
bool isDrawn(const QImage &screen, const QRect &window)
{
    // For the 636 x 564 tour window, fewer than 179352 of its 358704 pixels may still be black.
    return ScreenPixels::count(screen, window, isBlack) < window.width() * window.height() / 2;
}

} // namespace

class TestSignIn final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstStartTourThenTypedSignIn();
    void automaticLoginStartsClientUnasked();
    void cancelFillsFormAndWaitsForReturn();

private:
    QRect showLogin(DesktopDriver &driver, QString &window);
    bool start(const QStringList &arguments = {});
    QList<QStringList> onlyStart(const QString &password, const QString &remember,
                                 const QString &automatic) const;

    // Members are destroyed in reverse order, so at the end the installation goes before the hosts
    // and the display it was started with.
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
};

void TestSignIn::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    // The installed 2.21.038 lies between 2.21.0 and 2.99.0, so no upgrade is demanded.
    m_hosts->offerVersions("2.21.0", "2.99.0", "2.21.38", ".zip");
    m_installation = std::make_unique<LauncherInstallation>();
    QVERIFY(m_installation->prepare());
}

bool TestSignIn::start(const QStringList &arguments)
{
    return m_installation->start(*m_display, m_hosts->proxyAddress(), arguments);
}

// The login window at its fixed size, drawn with its content colour.
QRect TestSignIn::showLogin(DesktopDriver &driver, QString &window)
{
    window = driver.waitForWindow(loginTitle, limitMs);
    const QRect area = window.isEmpty() ? QRect() : driver.geometry(window);
    // A window that never came has an empty area and fails here too. The size matters because the
    // click points and indicator areas hold only for this layout.
    if (area.size() != QSize(329, 229))
        return QRect();
    const QImage picture = driver.waitForPicture("login-window", [&](const QImage &screen) {
        return screen.pixelColor(area.topLeft() + contentPoint) == contentColour;
    });
    // The returned picture is tested again, so a wait that ran out without the colour gives an
    // invalid area instead of passing for a drawn window.
    return picture.pixelColor(area.topLeft() + contentPoint) == contentColour ? area : QRect();
}

QList<QStringList> TestSignIn::onlyStart(const QString &password, const QString &remember,
                                         const QString &automatic) const
{
    // The list has exactly one entry, so comparing with it also fails when the client was started
    // twice or not at all.
    return {{jid, password, remember, automatic}};
}

void TestSignIn::firstStartTourThenTypedSignIn()
{
    DesktopDriver driver(*m_display, "first-start");
    QVERIFY(start());

    const QString tour = driver.waitForWindow(tourTitle, limitMs);
    QVERIFY2(!tour.isEmpty(), qPrintable(driver.errorString()));
    const QRect tourArea = driver.geometry(tour);
    QCOMPARE(tourArea.size(), QSize(636, 564));
    // Cut to the tour's area, so that later comparisons see only the page and not the rest of the
    // screen.
    QImage page = driver.waitForPicture("tour-page-1", [&](const QImage &screen) {
        return isDrawn(screen, tourArea);
    }).copy(tourArea);
    // Two presses lead from page 1 to page 3, each checked by a changed picture; the press after
    // the loop leaves the tour.
    for (const QString &next : {"tour-page-2", "tour-page-3"}) {
        QVERIFY(driver.click(tour, tourMainButton));
        const QImage previous = page;
        page = driver.waitForPicture(next, [&](const QImage &screen) {
            return screen.copy(tourArea) != previous;
        }).copy(tourArea);
        QVERIFY2(page != previous, "the main button did not turn the page");
    }
    QVERIFY(driver.click(tour, tourMainButton));

    QString login;
    const QRect loginArea = showLogin(driver, login);
    QVERIFY2(loginArea.isValid(), qPrintable(driver.errorString()));
    QVERIFY(driver.waitForNoWindow(tourTitle));
    QVERIFY(driver.click(login, userNameField));
    // The spaces, the capitals and the tova-mail domain are there to be normalised: the client,
    // the stored user name and the version request must all show the form in jid.
    QVERIFY(driver.type("  Alice@Tova-Mail.Example "));
    QVERIFY(driver.click(login, passwordField));
    QVERIFY(driver.type("Open-Sesame7"));
    driver.screenshot("login-typed");
    QVERIFY(driver.key("Return"));

    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QVERIFY(m_installation->endedNormally());
    QCOMPARE(m_installation->exitCode(), 0);
    // Neither check box was clicked, hence F for both.
    QCOMPARE(m_installation->clientStarts(), onlyStart("Open-Sesame7", "F", "F"));
    const QSettings launcherKey(m_installation->sandbox().config()
                                    + "/TovaLogin/TovaLogin.conf",
                                QSettings::IniFormat);
    QCOMPARE(launcherKey.value("username").toString(), jid);
    QCOMPARE(m_hosts->proxiedRequests(UpdateHosts::updateServer, "/VersionServlet"), 1);
    // The whole query is compared, so the request may carry the domain but not the user's name.
    QCOMPARE(m_hosts->fake().requests().first().url.query(), "domain=tova.example");
}

// The version reply comes late enough for the filled window to be seen meanwhile.
void TestSignIn::automaticLoginStartsClientUnasked()
{
    // With a last version recorded the launcher skips the tour and opens the login window
    // directly.
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, "pw", true));
    m_hosts->offerVersions("2.21.0", "2.99.0", "2.21.38", ".zip", 2000);
    DesktopDriver driver(*m_display, "automatic-login");
    QVERIFY(start());

    QString login;
    QVERIFY2(showLogin(driver, login).isValid(), qPrintable(driver.errorString()));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), onlyStart("pw", "T", "T"));
}

void TestSignIn::cancelFillsFormAndWaitsForReturn()
{
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, "pw", true));
    DesktopDriver driver(*m_display, "cancel-argument");
    // The account still has automatic login on; only this argument holds the launcher back.
    QVERIFY(start({"Cancel"}));

    QString login;
    const QRect area = showLogin(driver, login);
    QVERIFY2(area.isValid(), qPrintable(driver.errorString()));
    // Serves both as the condition to wait for and as the check of the picture that came back.
    // More than 5 green pixels in each 16 x 16 indicator count as a check mark.
    const auto bothChecked = [&](const QImage &screen) {
        const QPoint origin = area.topLeft();
        return ScreenPixels::count(screen, rememberIndicator.translated(origin), isMarkGreen) > 5
               && ScreenPixels::count(screen, automaticIndicator.translated(origin), isMarkGreen)
                      > 5;
    };
    QVERIFY(bothChecked(driver.waitForPicture("form-filled", bothChecked)));
    // Both checks must come before Return is pressed, since that key is what sets off the request
    // and the client start.
    QCOMPARE(m_hosts->requests(UpdateHosts::updateServer, "/VersionServlet"), 0);
    QVERIFY(m_installation->clientStarts().isEmpty());

    // No field is clicked or typed in, so the password the client receives can only come from the
    // stored account.
    QVERIFY(driver.key("Return"));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->clientStarts(), onlyStart("pw", "T", "T"));
}

QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
