/*
 * Opens the launcher's windows and the crash reporter one at a time, in each language, and checks
 * their accessible names, their Tab order and their response to keys. Each test takes its rows
 * from addRows, calls useLanguage and then open, in that order, so that texts looked up while a
 * window is built already find the translators. The prompt and download windows depend on the HTTP
 * answers that initTestCase registers for the whole run. Launcher state, recorded exits,
 * translators and windows are reset around every row by init and cleanup.
 */
#include "httpfake.h"
#include "sandbox.h"
#include "windowfixture.h"

#include "launcherstate.h"
#include "login/tovalogin.h"
#include "platform.h"
#include "reportaccount.h"
#include "tovacrashreporter.h"
#include "update/checkupdate.h"
#include "welcome/updatefailed.h"
#include "welcome/welcomepage.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

#include <functional>

namespace {

// Used both in the deployment's server URL and as the key of the fake's answer; the two must agree
// for the request to meet its reply.
const QString updateHost = QStringLiteral("update.tova.example");
const QString languages[] = {QStringLiteral("en"), QStringLiteral("zh_cn"),
                             QStringLiteral("zh_tw")};

// A mandatory upgrade: the installed client is below minVersion.
QString tableSuffix(const QString &language)
{
    // English never gets here, because useLanguage returns first. So zh_cn loads tovalogin_zh.qm
    // and zh_tw loads tovalogin_zh_tw.qm.
    return language == QLatin1String("zh_cn") ? QStringLiteral("zh") : QStringLiteral("zh_tw");
}

QString describe(QAccessibleInterface *interface)
{
    // An accessible interface need not stand for a QObject; such an element is reported as a
    // question mark with its role number.
    const QObject *object = interface->object();
    return QStringLiteral("%1 (role %2)")
        .arg(object ? object->objectName() + QLatin1Char(' ')
                          + QLatin1String(object->metaObject()->className())
                    : QStringLiteral("?"))
        .arg(int(interface->role()));
}

// Every visible object below interface, as a screen reader reaches it.
void collectVisible(QAccessibleInterface *interface, QList<QAccessibleInterface *> &found)
{
    for (int i = 0; i < interface->childCount(); ++i) {
        QAccessibleInterface *child = interface->child(i);
        // Skipping an invisible child also skips everything below it, so the controls of a hidden
        // panel are not asked for names.
        if (!child || child->state().invisible)
            continue;
        found << child;
        collectVisible(child, found);
    }
}

// Containers that only group other objects have nothing of their own to say.
bool speaksForItself(QAccessibleInterface *interface)
{
    // Only the container itself is excused: collectVisible has already descended into it, so the
    // controls inside are still checked.
    const QAccessible::Role role = interface->role();
    return role != QAccessible::Client && role != QAccessible::Pane
           && role != QAccessible::Grouping;
}

} // namespace

// Each window as a screen reader and a keyboard user meet it, in each interface language:
// every visible control has a name in that language, Tab visits the controls in the order of
// the form, and each button works from the keyboard. What a click does in detail is each
// window's own test; here the first visible effect of the key proves that it arrived.
class TestAccessibility final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyControlNamed_data();
    void everyControlNamed();
    void tabFollowsTheForm_data();
    void tabFollowsTheForm();
    void buttonsWorkFromTheKeyboard_data();
    void buttonsWorkFromTheKeyboard();

private:
    static void addRows(const QStringList &windows);
    void useLanguage(const QString &language);
    QWidget *open(const QString &window);
    QWidget *showActive(QWidget *window);
    QWidget *openLogin();
    QWidget *openPrompt();
    static bool tabTo(QWidget *window, const QString &objectName);
    static QStringList focusCycle(QWidget *window);

    Sandbox m_sandbox;
    HttpFake m_fake;
    // QCoreApplication does not own installed translators, so both tables are members that outlive
    // each row; load replaces the previous language's contents.
    QTranslator m_launcherTable;
    QTranslator m_reporterTable;
    // Statuses passed to the exit interceptor, in order. The login row goes on using its window
    // after an exit has been recorded here.
    QList<int> m_exits;
};

void TestAccessibility::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    QVERIFY(m_fake.isListening());
    m_sandbox.enter();
    m_sandbox.writeDeployment({{"launcher", {{"updateServerUrl", "http://" + updateHost}}}});
    // Every host is reached through the fake; packages never arrive, so a download stays on.
    qputenv("http_proxy", m_fake.proxyAddress());
    HttpFake::Answer reply;
    reply.body = WindowFixture::mandatoryUpgradeReply();
    m_fake.setAnswer(updateHost, QStringLiteral("/VersionServlet"), reply);
    HttpFake::Answer silent;
    silent.silent = true;
    m_fake.setAnswer(QStringLiteral("mail.tova.example"),
                     QStringLiteral("/tovadownload/OrraTovaUpgrade3.2.10.zip"), silent);
    CheckUpdate::setTiming({60000, 60000});
}

// Runs before every data row. The version and the login flag are static, so a value changed by one
// window would otherwise carry over into the next row.
void TestAccessibility::init()
{
    LauncherState::clientVersion = QStringLiteral("2.20.000");
    LauncherState::canLoginWithoutUpgrade = true;
    m_exits.clear();
    tova::platform::setExitInterceptor([this](int status) { m_exits << status; });
}

// Runs after failed rows too. Windows close while the interceptor is still in place, so an exit
// requested during closing is recorded as well. Removing a translator that was never installed, as
// in the English rows, does nothing.
void TestAccessibility::cleanup()
{
    WindowFixture::closeTopLevelWindows();
    QCoreApplication::removeTranslator(&m_launcherTable);
    QCoreApplication::removeTranslator(&m_reporterTable);
    tova::platform::setExitInterceptor(nullptr);
}

// Crosses windows with languages: six windows give 18 rows, tagged like "login zh_cn".
void TestAccessibility::addRows(const QStringList &windows)
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("language");
    for (const QString &window : windows) {
        for (const QString &language : languages) {
            QTest::addRow("%s %s", qPrintable(window), qPrintable(language))
                << window << language;
        }
    }
}

void TestAccessibility::useLanguage(const QString &language)
{
    // The source texts are English already, so no table is needed.
    if (language == QLatin1String("en"))
        return;
    const QString suffix = tableSuffix(language);
    QVERIFY(m_launcherTable.load(QStringLiteral(":/TovaLogin/tovalogin_%1.qm").arg(suffix)));
    QVERIFY(m_reporterTable.load(
        QStringLiteral(":/TovaCrashReporter/tovacrashreporter_%1.qm").arg(suffix)));
    QCoreApplication::installTranslator(&m_launcherTable);
    QCoreApplication::installTranslator(&m_reporterTable);
}

// Keys and QApplication::focusWidget depend on an active window, so being visible is not enough.
// Returns null when activation does not come in time, which the tests catch with QVERIFY(shown).
QWidget *TestAccessibility::showActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window) ? window : nullptr;
}

// Filled in, so that the check boxes and the sign-in button are enabled.
QWidget *TestAccessibility::openLogin()
{
    auto *login = new TovaLogin(nullptr);
    if (!showActive(login))
        return nullptr;
    // Keys sent straight to a field do not by themselves give it the focus, so the Tab order is
    // still measured from where the window put it.
    QTest::keyClicks(login->findChild<QLineEdit *>("le_username"), "anna@tova.example");
    QTest::keyClicks(login->findChild<QLineEdit *>("le_password"), "secret");
    return login;
}

QWidget *TestAccessibility::openPrompt()
{
    auto *owner = new QWidget; // the login window that the prompt hides
    auto *check = new CheckUpdate(QStringLiteral("tova.example"), true, owner);
    // The prompt is not shown from here: waiting runs the event loop until the fake's reply has
    // made it appear.
    if (!QTest::qWaitFor([check] { return check->isVisible(); }))
        return nullptr;
    return showActive(check);
}

QWidget *TestAccessibility::open(const QString &window)
{
    if (window == QLatin1String("login"))
        return openLogin();
    if (window == QLatin1String("tour"))
        return showActive(new WelcomePage(nullptr));
    if (window == QLatin1String("prompt"))
        return openPrompt();
    if (window == QLatin1String("download")) {
        QWidget *prompt = openPrompt();
        // The cast matters: on a plain QWidget pointer, update() would only request a repaint.
        if (prompt)
            static_cast<CheckUpdate *>(prompt)->update();
        return prompt;
    }
    if (window == QLatin1String("failure")) {
        auto *failure = new UpdateFailed;
        failure->showUpgradeFailed();
        return showActive(failure);
    }
    // Reached by "crash" and also by a name that matches nothing above, so a new window needs its
    // own branch before this one.
    return showActive(new TovaCrashReporter(qApp, QStringLiteral("anna@tova.example"),
                                            ReportAccount(), nullptr));
}

// Looks before each key press, so a control that already has the focus needs no Tab. With 12
// looks, a control can be at most 11 Tabs away; beyond that the result is false.
bool TestAccessibility::tabTo(QWidget *window, const QString &objectName)
{
    for (int step = 0; step < 12; ++step) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->objectName() == objectName)
            return true;
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
    }
    return false;
}

// Lists object names from the focused control until Tab returns to it. On the tour, "login", Tab,
// "next", Tab, "login" gives {"login", "next"}. An empty list means that the focus was not in this
// window.
QStringList TestAccessibility::focusCycle(QWidget *window)
{
    QWidget *first = QApplication::focusWidget();
    if (!first || first->window() != window)
        return {};
    QStringList cycle{first->objectName()};
    for (int step = 0; step < 12; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // Compares widgets rather than names, so another control with the same or an empty name
        // does not end the cycle early.
        if (focus == first)
            return cycle;
        cycle << (focus ? focus->objectName() : QStringLiteral("(none)"));
    }
    // The marker makes the comparison fail visibly when 12 Tabs do not close the cycle; the
    // longest designed order has six controls.
    return cycle << QStringLiteral("(no way back)");
}

void TestAccessibility::everyControlNamed_data()
{
    addRows({"login", "tour", "prompt", "download", "failure", "crash"});
}

// In Chinese a name may keep the product's name and nothing else in Latin letters.
void TestAccessibility::everyControlNamed()
{
    QFETCH(QString, window);
    QFETCH(QString, language);

    useLanguage(language);
    QWidget *shown = open(window);
    QVERIFY(shown);
    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(root);
    // collectVisible starts with the children, so the window's own name is checked separately.
    QVERIFY2(!root->text(QAccessible::Name).isEmpty(), "the window has no name");

    QList<QAccessibleInterface *> objects;
    collectVisible(root, objects);
    // Keeps the loop below from passing on an empty window; the count of named objects does the
    // same for a window made of containers alone.
    QVERIFY(objects.size() >= 2);
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    int named = 0;
    for (QAccessibleInterface *object : std::as_const(objects)) {
        if (!speaksForItself(object))
            continue;
        const QString name = object->text(QAccessible::Name);
        QVERIFY2(!name.isEmpty(), qPrintable(describe(object) + " has no name"));
        if (language != QLatin1String("en")) {
            // Works on a copy because remove changes the string in place, and the message needs
            // the full name. "Tova" alone passes, while "Tova Login" leaves "Login" and fails.
            QVERIFY2(!QString(name).remove(QStringLiteral("Tova")).contains(latin),
                     qPrintable(describe(object) + " is not translated: " + name));
        }
        ++named;
    }
    QVERIFY(named >= 2);
}

void TestAccessibility::tabFollowsTheForm_data()
{
    addRows({"login", "tour", "prompt", "failure", "crash"});
}

void TestAccessibility::tabFollowsTheForm()
{
    QFETCH(QString, window);
    QFETCH(QString, language);

    // Start and order both count. If describeTextEdit kept Tab for itself, its name would repeat
    // until focusCycle gave up.
    const QHash<QString, QStringList> designed{
        {"login",
         {"le_username", "le_password", "ck_remember_pass", "ck_auto", "pb_signin",
          "closeButton"}},
        // The main button first; the left arrow is hidden on the first page.
        {"tour", {"login", "next"}},
        {"prompt", {"pb_update"}},
        {"failure", {"pb_download"}},
        {"crash", {"sendReportCheckBox", "restartTovaCheckBox", "describeTextEdit",
                   "okPushButton"}},
    };
    useLanguage(language);
    QWidget *shown = open(window);
    QVERIFY(shown);
    QCOMPARE(focusCycle(shown), designed.value(window));
}

void TestAccessibility::buttonsWorkFromTheKeyboard_data()
{
    addRows({"login", "tour", "prompt", "failure", "crash"});
}

void TestAccessibility::buttonsWorkFromTheKeyboard()
{
    QFETCH(QString, window);
    QFETCH(QString, language);

    useLanguage(language);
    QWidget *shown = open(window);
    QVERIFY(shown);
    // Starts from wherever the previous press left the focus, so the order of calls below decides
    // how far Tab has to travel.
    const auto press = [shown](const char *objectName, Qt::Key key) {
        QVERIFY2(tabTo(shown, QLatin1String(objectName)), objectName);
        QTest::keyClick(QApplication::focusWidget(), key);
    };

    // Close comes first because its exit is only recorded and the window stays usable. Sign-in
    // hides the window, so no key could follow it. In the designed order, Tab wraps from
    // closeButton and reaches pb_signin after five presses.
    if (window == QLatin1String("login")) {
        press("closeButton", Qt::Key_Space);
        QCOMPARE(m_exits, QList<int>{0});
        press("pb_signin", Qt::Key_Return);
        QVERIFY(!shown->isVisible()); // the sign-in has begun
        QVERIFY(shown->findChild<CheckUpdate *>());
    } else if (window == QLatin1String("tour")) {
        // "previous" can be reached only after "next" has left the first page. Back on page 0, the
        // login button is expected to lead to page 1.
        auto *tour = static_cast<WelcomePage *>(shown);
        press("next", Qt::Key_Return);
        QCOMPARE(tour->page(), 1);
        press("previous", Qt::Key_Space);
        QCOMPARE(tour->page(), 0);
        press("login", Qt::Key_Enter);
        QCOMPARE(tour->page(), 1);
    } else if (window == QLatin1String("prompt")) {
        press("pb_update", Qt::Key_Space);
        QVERIFY(shown->findChild<QProgressBar *>("progressBar")->isVisible());
    } else if (window == QLatin1String("failure")) {
        // The spy counts across both presses, so the second check expects 2.
        QSignalSpy download(static_cast<UpdateFailed *>(shown), &UpdateFailed::download);
        press("pb_download", Qt::Key_Space);
        QCOMPARE(download.size(), 1);
        press("pb_download", Qt::Key_Return);
        QCOMPARE(download.size(), 2);
    } else {
        // One Space must leave each box unchecked, so both have to be checked when the dialog
        // opens.
        press("sendReportCheckBox", Qt::Key_Space);
        press("restartTovaCheckBox", Qt::Key_Space);
        QVERIFY(!shown->findChild<QCheckBox *>("sendReportCheckBox")->isChecked());
        QVERIFY(!shown->findChild<QCheckBox *>("restartTovaCheckBox")->isChecked());
        press("okPushButton", Qt::Key_Return);
        QCOMPARE(static_cast<QDialog *>(shown)->result(), int(QDialog::Accepted));
        QVERIFY(!shown->isVisible());
    }
}

// Supplies main with a QApplication, which the widgets and qApp in open need. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestAccessibility)

#include "tst_accessibility.moc"
