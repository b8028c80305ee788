#include "httpfake.h"
#include "sandbox.h"
#include "virtualdisplay.h"

#include "launcherstate.h"
#include "login/tovalogin.h"
#include "update/checkupdate.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

const QString updateHost = QStringLiteral("update.tova.example");

// A property of an X window as xprop prints it; empty when xprop could not be asked.
QString windowProperty(WId window, const char *name)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
    if (!xprop.waitForFinished(10000) || xprop.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(xprop.readAllStandardOutput()).trimmed();
}

} // namespace

// The update's status window on a real X server, while the login window (a tool window, which
// has no taskbar entry) is hidden: what a desktop's taskbar reads to list a window. Runs on a
// virtual display of its own, through Qt's X11 platform.
class TestStatusTaskbar final : public QObject
{
    Q_OBJECT

private slots:
    void statusWindowIsListed();
};

void TestStatusTaskbar::statusWindowIsListed()
{
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.enter();
    sandbox.writeDeployment({{"launcher", {{"updateServerUrl", "http://" + updateHost}}}});
    HttpFake fake;
    QVERIFY(fake.isListening());
    qputenv("http_proxy", fake.proxyAddress());
    HttpFake::Answer reply;
    reply.body = R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.5.0",)"
                 R"("recommendVersion":"3.2.10","fileUrl":"http://files.example/setup.exe",)"
                 R"("upgradeFileUrl":"http://files.example/upgrade.zip","fileSize":1})";
    fake.setAnswer(updateHost, QStringLiteral("/VersionServlet"), reply);
    LauncherState::clientVersion = QStringLiteral("2.20.000"); // a mandatory upgrade

    const std::unique_ptr<TovaLogin> login(new TovaLogin(nullptr));
    login->show();
    QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    auto *check = new CheckUpdate(QStringLiteral("tova.example"), true, login.get());
    QTRY_VERIFY(check->isVisible());
    QVERIFY(login->isHidden());
    QVERIFY(QTest::qWaitForWindowExposed(check));
    QCOMPARE(check->windowTitle(), QStringLiteral("Prompt to upgrade"));

    const WId window = check->winId();
    QCOMPARE(windowProperty(window, "_NET_WM_WINDOW_TYPE"),
             QStringLiteral("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"));
    // A window transient for another is left to that one's entry.
    QCOMPARE(windowProperty(window, "WM_TRANSIENT_FOR"),
             QStringLiteral("WM_TRANSIENT_FOR:  not found."));
    const QString state = windowProperty(window, "_NET_WM_STATE");
    QVERIFY(!state.isEmpty());
    QVERIFY2(!state.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")), qPrintable(state));
}

int main(int argc, char **argv)
{
    VirtualDisplay display;
    if (!display.start()) {
        qCritical("No virtual display: %s", qPrintable(display.errorString()));
        return 1;
    }
    qputenv("DISPLAY", display.name().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestStatusTaskbar test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statustaskbar.moc"
