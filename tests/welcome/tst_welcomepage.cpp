/*
 * Clicks through the three pages of the WelcomePage tour and compares what it draws with the
 * picture resources and with a separately drawn button. Each test gets a new Sandbox from init()
 * and then calls createTour(), which sets the m_tour that button() and click() work on. The last
 * tests follow the main button to the login window and close the hidden tour, with an interceptor
 * recording the exit request.
 */
#include "sandbox.h"
#include "screenshots.h"
#include "windowfixture.h"

#include "chrome/imagebutton.h"
#include "login/tovalogin.h"
#include "welcome/welcomepage.h"
#include "platform.h"

#include <QApplication>
#include <QPointer>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// A caption row of the page pictures, between the arrows and the main button: only the page
// picture shows there.
const QRect pictureBand(0, 440, 636, 70);

// Pages count from 0 but the pictures from 1, so page 2 loads pop3.png. The conversion gives the
// same format as face(), since images of different formats do not compare equal.
QImage pagePicture(int page)
{
    return QImage(QStringLiteral(":/TovaLogin/images/pop%1.png").arg(page + 1))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage face(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The inside of the main button, where its caption lies, in its normal state.
QImage mainButtonFace(QWidget *button)
{
    QEvent leave(QEvent::Leave); // a click leaves the button showing its pressed image
    QApplication::sendEvent(button, &leave);
    // Cuts 6 pixels off the left and right and 4 off the top and bottom of the 96 by 32 button,
    // leaving 84 by 24.
    return face(button).copy(6, 4, 84, 24);
}

// The same, drawn by a button of the same image and size with the given caption.
QImage mainButtonWith(const QString &caption)
{
    // The holder is never shown; grab() renders a hidden widget too. It is declared before the
    // button, so the button is destroyed first and the holder has no child left to delete.
    QWidget holder;
    holder.resize(96, 32);
    ImageButton button(&holder);
    button.setGeometry(0, 0, 96, 32);
    button.setNormalImage(":/TovaLogin/images/pp-btn.png");
    button.setTextColor(QColor(255, 255, 255, 255));
    button.setText(caption, QRect());
    return mainButtonFace(&button);
}

} // namespace

class TestWelcomePage final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void paging_data();
    void paging();
    void captions_data();
    void captions();
    void dragBand_data();
    void dragBand();
    void thirdPressOpensLoginWindow();
    void systemCloseEndsTheLauncher();

private:
    WelcomePage *createTour();
    // Looks the child up by object name and gives null for an unknown one. createTour() must have
    // run, as m_tour is dereferenced.
    QWidget *button(const char *name) const { return m_tour->findChild<QWidget *>(name); }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    std::unique_ptr<Sandbox> m_sandbox;
    // Turns null by itself when the tour is deleted, which systemCloseEndsTheLauncher() waits for.
    QPointer<WelcomePage> m_tour;
};

void TestWelcomePage::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    // A failed check in init() keeps the test function from running outside a usable sandbox.
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

void TestWelcomePage::cleanup()
{
    // Windows go first, while the sandbox they were opened in still exists.
    WindowFixture::closeTopLevelWindows();
    m_sandbox.reset();
}

WelcomePage *TestWelcomePage::createTour()
{
    m_tour = new WelcomePage(nullptr);
    m_tour->show();
    return m_tour;
}

void TestWelcomePage::paging_data()
{
    // A plain name is a button to click; a name with "()" is a direct slot call.
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<int>("page");
    QTest::newRow("initial") << QStringList{} << 0;
    QTest::newRow("next") << QStringList{"next"} << 1;
    QTest::newRow("main button") << QStringList{"login"} << 1;
    QTest::newRow("to the last page") << QStringList{"next", "login"} << 2;
    QTest::newRow("back from the last page") << QStringList{"login", "login", "previous"} << 1;
    QTest::newRow("back to the first page") << QStringList{"next", "previous"} << 0;
    // The arrow is hidden at this end of the tour, so only a direct call can try to go past it.
    // The page must stay 0 here, and 2 in the next row.
    QTest::newRow("previous slot on the first page") << QStringList{"previous()"} << 0;
    QTest::newRow("next slot on the last page") << QStringList{"next", "next", "next()"} << 2;
}

void TestWelcomePage::paging()
{
    QFETCH(QStringList, presses);
    QFETCH(int, page);
    createTour();
    for (const QString &press : presses) {
        if (press == "previous()")
            m_tour->previous();
        else if (press == "next()")
            m_tour->next();
        else
            click(press.toLatin1().constData());
    }
    QCOMPARE(m_tour->page(), page);
    QCOMPARE(button("previous")->isVisible(), page > 0);
    QCOMPARE(button("next")->isVisible(), page < 2);
    QVERIFY(m_tour->isVisible());

    const QImage shown = face(m_tour).copy(pictureBand);
    QCOMPARE(shown, pagePicture(page).copy(pictureBand));
    // Also checks that the band tells the pages apart; if two pictures were alike there, the
    // comparison above would prove little.
    for (int other = 0; other < 3; ++other) {
        if (other != page)
            QVERIFY(shown != pagePicture(other).copy(pictureBand));
    }
    QVERIFY(face(m_tour).save(Screenshots::path(QString("tour-page-%1.png").arg(page + 1))));
}

void TestWelcomePage::captions_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nextPage");
    QTest::addColumn<QString>("logIn");
    QTest::newRow("English") << "" << "next page" << "log in";
    QTest::newRow("zh_cn") << ":/TovaLogin/tovalogin_zh.qm" << "下一页" << "立即登录";
    QTest::newRow("zh_tw") << ":/TovaLogin/tovalogin_zh_tw.qm" << "下一頁" << "立即登錄";
}

void TestWelcomePage::captions()
{
    QFETCH(QString, table);
    QFETCH(QString, nextPage);
    QFETCH(QString, logIn);
    QTranslator translator;
    if (!table.isEmpty()) {
        QVERIFY(translator.load(table));
        QApplication::installTranslator(&translator);
    }
    // The translator is already installed when the tour is built, so captions set during
    // construction are translated too.
    createTour();
    const QImage first = mainButtonFace(button("login"));
    click("login");
    const QImage second = mainButtonFace(button("login"));
    click("login");
    const QImage last = mainButtonFace(button("login"));
    // All three faces are taken by now. The reference buttons below get captions that are already
    // in the target language and need no translator.
    QApplication::removeTranslator(&translator);

    QCOMPARE(first, mainButtonWith(nextPage));
    QCOMPARE(second, mainButtonWith(nextPage));
    QCOMPARE(last, mainButtonWith(logIn));
    // If no caption were drawn at all, the three comparisons above could still pass; this one
    // would not.
    QVERIFY(last != first);
}

void TestWelcomePage::dragBand_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("drags");
    QTest::newRow("top edge") << 0 << true;
    // Rows 78 and 79 pin the edge: 78 is the last y that drags, which makes the band 79 pixels
    // high.
    QTest::newRow("y = 78") << 78 << true;
    QTest::newRow("y = 79") << 79 << false;
    QTest::newRow("middle") << 300 << false;
}

void TestWelcomePage::dragBand()
{
    QFETCH(int, y);
    QFETCH(bool, drags);
    createTour();
    m_tour->move(100, 80);
    const QPoint press(300, y);
    QTest::mousePress(m_tour, Qt::LeftButton, {}, press);
    // A drag moves the tour by the same offset as the pointer: from (100, 80) by (-150, -120) to
    // (-50, -40).
    QTest::mouseMove(m_tour, press + QPoint(-150, -120));
    // After a drag the same local point lies under the pointer again.
    QTest::mouseRelease(m_tour, Qt::LeftButton, {}, drags ? press : press + QPoint(-150, -120));
    // No clamping: the tour may go partly off the screen.
    QCOMPARE(m_tour->pos(), drags ? QPoint(-50, -40) : QPoint(100, 80));
}

void TestWelcomePage::thirdPressOpensLoginWindow()
{
    createTour();
    click("login");
    click("login");
    // Two presses only reach the last page, so no login window may exist yet.
    for (QWidget *window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TovaLogin *>(window));

    click("login");
    // The tour must be hidden but not deleted; the pointer would be null otherwise.
    QVERIFY(m_tour);
    QVERIFY(m_tour->isHidden());
    QList<TovaLogin *> logins;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto login = qobject_cast<TovaLogin *>(window))
            logins << login;
    }
    QCOMPARE(logins.size(), 1);
    QVERIFY(logins.first()->isVisible());
    // With the tour as its parent, the login window would be destroyed along with it.
    QVERIFY(!logins.first()->parentWidget());
}

// Alt+F4 or the window manager's close reach the tour as a close; hiding it on the way to the
// login window is none.
void TestWelcomePage::systemCloseEndsTheLauncher()
{
    QList<int> exits;
    tova::platform::setExitInterceptor([&exits](int status) { exits << status; });
    createTour();
    for (int page = 0; page < 3; ++page)
        click("login");
    QVERIFY(m_tour->isHidden());
    // Three presses hide the tour and open the login window, and that must not count as a request
    // to quit.
    QVERIFY(exits.isEmpty());

    QVERIFY(m_tour->close());
    tova::platform::setExitInterceptor(nullptr);
    QCOMPARE(exits, QList<int>{0});
    // The deletion may be deferred to the event loop, so this keeps processing events until the
    // pointer clears or the wait times out.
    QTRY_VERIFY(m_tour.isNull());
}

QTEST_MAIN(TestWelcomePage)
#include "tst_welcomepage.moc"
