/*
 * Shows an UpdateFailed dialog in its two modes and checks what it displays, then closes it with
 * and without permission to log in unupgraded. The quit question blocks the code that closes the
 * dialog, so a MessageBoxAnswerer has to exist before the close and does its work from a timer.
 * Exit requests land in m_exits through an interceptor, and the tests compare that list. The list
 * and the login flag outlive a single test, so init() resets both before each test function and
 * data row.
 */
#include "launcherstate.h"
#include "platform.h"
#include "screenshots.h"
#include "welcome/updatefailed.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTranslator>

namespace {

// Answers the next message box from inside the event loop it runs, as a user would: tries
// Escape first, then clicks the button with the given text. Records what the box showed.
class MessageBoxAnswerer final : public QObject
{
public:
    // Create it before the action that may ask. The timer keeps firing in the box's nested event
    // loop, while the test function itself is stuck until the box ends.
    explicit MessageBoxAnswerer(const QString &answer)
        : m_answer(answer)
    {
        connect(&m_poll, &QTimer::timeout, this, &MessageBoxAnswerer::answerVisibleBox);
        m_poll.start(10);
    }

    int asked = 0;
    QString title;
    QString text;
    QString defaultButton;
    bool survivedEscape = false;

private:
    void answerVisibleBox()
    {
        const auto widgets = QApplication::topLevelWidgets();
        // A message box is a window even when it has a parent, so it is listed here. One that is
        // not visible yet is passed over and looked for again at the next tick, 10 ms later.
        for (QWidget *widget : widgets) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (box && box->isVisible())
                return answer(box);
        }
    }

    void answer(QMessageBox *box)
    {
        // Stopping the timer first limits each object to one box, so asked ends as 0 or 1.
        m_poll.stop();
        ++asked;
        title = box->windowTitle();
        text = box->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // Escape has to come before the click, because the click ends the box and would hide
        // whether the key had already closed it.
        QTest::keyClick(box, Qt::Key_Escape);
        survivedEscape = box->isVisible();
        const auto buttons = box->buttons();
        for (QAbstractButton *button : buttons) {
            // The button text still holds its mnemonic mark, so the answer must be given as "&No",
            // not "No".
            if (button->text() == m_answer)
                return button->click();
        }
        box->done(-1); // no such button: leave the box so the test can fail instead of hang
    }

    QString m_answer;
    QTimer m_poll;
};



// This is the untranslated text. The close tests install no translator, so the box must show it
// word for word.
const QString quitQuestion = QStringLiteral(
    "The current version is too low, you want to upgrade to log in, after upgrade to establish "
    "exit?");

} // namespace

class TestUpdateFailed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void modes_data();
    void modes();
    void closeWhileLoginAllowed();
    void closeAsksWhetherToQuit_data();
    void closeAsksWhetherToQuit();

private:
    // Exit statuses requested since the last init(), in order; an empty list means nobody asked to
    // quit.
    QList<int> m_exits;
};

void TestUpdateFailed::initTestCase()
{
    // One installation serves the whole run: the lambda captures the test object, which outlives
    // all its test functions.
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
}

void TestUpdateFailed::init()
{
    m_exits.clear();
    // closeAsksWhetherToQuit() leaves this flag false, so the tests after it depend on this reset.
    LauncherState::canLoginWithoutUpgrade = true;
}

void TestUpdateFailed::modes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("downloadFailed");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");

    const QString upgradeText = QStringLiteral(
        "Automatic upgrade fails,click manually download, after the completion of the closed "
        "Tova for installation");
    QTest::newRow("upgrade, en") << "en" << false << "Upgrade fails" << upgradeText
                                 << "download Tova";
    QTest::newRow("download, en")
        << "en" << true << "Download failed"
        << "Download failed, please turn to the browser to download" << "download Tova";
    QTest::newRow("upgrade, zh_cn")
        << "zh_cn" << false << "升级失败"
        << "自动升级失败，点击手动下载，完成后关闭Tova进行安装" << "下载Tova";
    QTest::newRow("download, zh_cn") << "zh_cn" << true << "下载失败"
                                     << "下载失败，请点击到浏览器下载" << "下载Tova";
    // The traditional table leaves this title untranslated.
    QTest::newRow("upgrade, zh_tw")
        << "zh_tw" << false << "Upgrade fails"
        << "自動升級失敗，請點擊手動下載,完成后關閉Tova進行安裝" << "下載Tova";
    QTest::newRow("download, zh_tw") << "zh_tw" << true << "下載失敗"
                                     << "下載失敗，請轉到瀏覽器下載" << "下載Tova";
}

void TestUpdateFailed::modes()
{
    QFETCH(QString, language);
    QFETCH(bool, downloadFailed);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, button);

    // Declared before the dialog, so it is destroyed after it. Its destructor also takes it out of
    // the application, so the next row starts untranslated even if a check returns early.
    QTranslator translator;
    if (language != "en") {
        const QString table = language == "zh_cn" ? "tovalogin_zh.qm" : "tovalogin_zh_tw.qm";
        QVERIFY(translator.load(QStringLiteral(":/TovaLogin/") + table));
        QApplication::installTranslator(&translator);
    }
    UpdateFailed dialog;
    QVERIFY(!dialog.isVisible());
    downloadFailed ? dialog.showDownloadFailed() : dialog.showUpgradeFailed();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QCOMPARE(dialog.windowTitle(), title);
    auto *message = dialog.findChild<QLabel *>(QStringLiteral("lb_text"));
    auto *download = dialog.findChild<QPushButton *>(QStringLiteral("pb_download"));
    // A failed QVERIFY returns from the function, so the pointers are not used below when a child
    // is missing.
    QVERIFY(message && download);
    QCOMPARE(message->text(), text);
    QCOMPARE(download->text(), button);
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), QSize(400, 120));
    QCOMPARE(dialog.maximumSize(), QSize(400, 120));
    QVERIFY(!dialog.windowIcon().isNull());

    const QImage shown = dialog.grab().toImage();
    const QString mode = downloadFailed ? "download" : "upgrade";
    // Mode and language are both in the name, so the six rows write six different pictures, such
    // as updatefailed_download_zh_tw.png.
    QVERIFY(shown.save(Screenshots::path("updatefailed_" + mode + "_" + language + ".png")));
    const QImage mark(QStringLiteral(":/TovaLogin/images/mark.png"));
    QVERIFY(!mark.isNull());
    // A translucent pixel would mix with the background and not match. With the mark placed at
    // (30, 20), its pixel (5, 3) would be compared with the dialog's pixel (35, 23).
    const QPoint markPixel = Screenshots::firstOpaquePixel(mark);
    QCOMPARE(shown.pixelColor(QPoint(30, 20) + markPixel), mark.pixelColor(markPixel));

    QSignalSpy downloads(&dialog, &UpdateFailed::download);
    QTest::mouseClick(download, Qt::LeftButton);
    QCOMPARE(downloads.count(), 1);
}

void TestUpdateFailed::closeWhileLoginAllowed()
{
    UpdateFailed dialog;
    dialog.showUpgradeFailed();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy closed(&dialog, &UpdateFailed::closeSelf);
    // No question is expected here. If one came up anyway, this would answer it and the count
    // below would fail, instead of close() waiting forever.
    MessageBoxAnswerer user(QStringLiteral("&No"));

    QVERIFY(dialog.close());

    QCOMPARE(user.asked, 0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.first().first().toBool(), false);
    QVERIFY(!dialog.isVisible());
    QVERIFY(m_exits.isEmpty());
}

void TestUpdateFailed::closeAsksWhetherToQuit_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("staysOpen");
    // The statuses expected in m_exits: none when the user stays, a single 0 after "&Yes".
    QTest::addColumn<QList<int>>("exits");

    QTest::newRow("no") << false << "&No" << true << QList<int>();
    QTest::newRow("yes") << false << "&Yes" << false << QList<int>{0};
    // Escape must not leave the launcher running without a window.
    QTest::newRow("Escape, then no") << true << "&No" << true << QList<int>();
    QTest::newRow("Escape, then yes") << true << "&Yes" << false << QList<int>{0};
}

void TestUpdateFailed::closeAsksWhetherToQuit()
{
    QFETCH(bool, byEscape);
    QFETCH(QString, answer);
    QFETCH(bool, staysOpen);
    QFETCH(QList<int>, exits);

    // Overrides the true set by init(); with that value the close would go through without a
    // question.
    LauncherState::canLoginWithoutUpgrade = false;
    UpdateFailed dialog;
    dialog.showDownloadFailed();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy closed(&dialog, &UpdateFailed::closeSelf);
    MessageBoxAnswerer user(answer);

    bool wasClosed = false;
    // keyClick() returns nothing, so wasClosed stays false in the Escape rows and the visibility
    // check below carries the proof there.
    if (byEscape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
    else
        wasClosed = dialog.close();

    QCOMPARE(user.asked, 1);
    QCOMPARE(user.title, QStringLiteral("Warning"));
    QCOMPARE(user.text, quitQuestion);
    QCOMPARE(user.defaultButton, QStringLiteral("&Yes"));
    // This is the Escape sent to the message box itself, in each row; byEscape is about the key
    // sent to the dialog.
    QVERIFY(user.survivedEscape);
    QCOMPARE(m_exits, exits);
    // closeSelf belongs to the path where login is allowed; neither answer to the question may
    // emit it.
    QCOMPARE(closed.count(), 0);
    if (staysOpen) {
        QVERIFY(!wasClosed);
        QVERIFY(dialog.isVisible());
    }
}

QTEST_MAIN(TestUpdateFailed)
#include "tst_updatefailed.moc"
