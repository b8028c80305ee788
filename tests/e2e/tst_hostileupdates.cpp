#include "desktopdriver.h"
#include "launcherinstallation.h"
#include "updatehosts.h"
#include "virtualdisplay.h"

#include <QDir>
#include <QtTest>

#include <memory>

// What a hostile or broken update service or deployment file must not achieve: a version reply
// that names a package "..", which once wrote the download above the temporary folder, only
// lets the login go on; and a deployment file whose updatePublicKey is there but empty trusts
// no reply: nothing is fetched or installed, and the login goes on with the installed client.
namespace {

const QPoint upgradeButton(205, 64); // 160, 50, 91 x 29
const QString jid = QStringLiteral("alice@tova.example");
constexpr int limitMs = 30000;

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

class TestHostileUpdates final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void climbingPackageNameLetsLoginGoOn();
    void emptyKeyInstallsNothing();

private:
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<UpdateHosts> m_hosts;
    std::unique_ptr<LauncherInstallation> m_installation;
};

void TestHostileUpdates::init()
{
    m_display = std::make_unique<VirtualDisplay>();
    QVERIFY2(m_display->start(), qPrintable(m_display->errorString()));
    m_hosts = std::make_unique<UpdateHosts>();
    QVERIFY(m_hosts->isListening());
    m_installation = std::make_unique<LauncherInstallation>();
}

void TestHostileUpdates::climbingPackageNameLetsLoginGoOn()
{
    QVERIFY(m_installation->prepare());
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, "pw", true));
    HttpFake::Answer reply;
    reply.body = R"({"errorMsg":"OK","minVersion":"3.0.0","maxVersion":"3.9.0",)"
                 R"("recommendVersion":"/..","upgradeFileUrl":"","fileUrl":""})";
    m_hosts->fake().setAnswer(UpdateHosts::updateServer, "/VersionServlet", reply);
    const QString temp = m_installation->sandbox().temp();
    const QString above = QFileInfo(temp).path();
    const QStringList before = entriesOf(above);

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    // Beside the temporary folder only the stand-in client's record of its start is new.
    QStringList after = entriesOf(above);
    QVERIFY(after.removeOne(QFileInfo(m_installation->clientRecord()).fileName()));
    QCOMPARE(after, before);
    QCOMPARE(m_hosts->fake().requests().size(), 1); // the version request alone
}

void TestHostileUpdates::emptyKeyInstallsNothing()
{
    QVERIFY(m_installation->prepare({{"updatePublicKey", ""}}));
    m_installation->setLastVersion("2.21.038");
    QVERIFY(m_installation->writeAccount(jid, "pw", true));
    m_hosts->offerVersions("3.0.0", "3.9.0", "3.2.10", ".zip");
    m_hosts->serve(UpdateHosts::mailHost, m_hosts->upgradePath(), "PK unsigned package");
    const QString installed = m_installation->sandbox().installFolder();
    const QStringList before = entriesOf(installed);

    QVERIFY(m_installation->start(*m_display, m_hosts->proxyAddress()));
    QVERIFY(m_installation->waitForClientStart(limitMs));
    QVERIFY(m_installation->waitForEnd(limitMs));
    QCOMPARE(m_installation->exitCode(), 0);
    QCOMPARE(m_installation->clientStarts(), QList<QStringList>({{jid, "pw", "T", "T"}}));
    QCOMPARE(m_hosts->fake().requests().size(), 1); // the version request alone
    QCOMPARE(entriesOf(installed), before);
}

QTEST_GUILESS_MAIN(TestHostileUpdates)
#include "tst_hostileupdates.moc"
