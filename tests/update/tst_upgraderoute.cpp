/*
 * Checks two halves of one decision: which route an upgrade takes, and how the setting that steers
 * it is read from the ini text. The route table feeds three flags to upgradeRoute and covers all
 * their combinations. The key table turns raw ini bytes into a DeploymentFile, then into
 * DeploymentSettings, and looks at managedUpdates alone. Nothing is read from disk, and no
 * folder's real permissions matter, since writability is passed in as a flag.
 */
#include "deploymentfile.h"
#include "deploymentsettings.h"
#include "update/installfolderaccess.h"

#include <QtTest>

using InstallFolderAccess::UpgradeRoute;

// Lets the enum serve as a table column; it relies on the using line above for the short name.
Q_DECLARE_METATYPE(UpgradeRoute)

// Where an upgrade goes by deployment.ini's choice that IT installs upgrades, then by whether
// the user may write the installation folder, and how the file names that choice.
class TestUpgradeRoute final : public QObject
{
    Q_OBJECT

private slots:
    void route_data();
    void route();
    void managedUpdatesKey_data();
    void managedUpdatesKey();
};

void TestUpgradeRoute::route_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("managed");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<UpgradeRoute>("route");

    const auto package = UpgradeRoute::Package;
    const auto installer = UpgradeRoute::FullInstaller;
    // Without the managed setting, mandatory makes no difference: a writable folder takes the
    // package and a read-only one the full installer.
    QTest::newRow("writable, unmanaged, mandatory") << true << false << true << package;
    QTest::newRow("writable, unmanaged, recommended") << true << false << false << package;
    // IT's choice comes first: a folder it deploys to gets no package, writable or not.
    QTest::newRow("writable, managed, mandatory")
        << true << true << true << UpgradeRoute::LeftToIt;
    QTest::newRow("writable, managed, recommended")
        << true << true << false << UpgradeRoute::LogIn;
    QTest::newRow("read-only, unmanaged, mandatory") << false << false << true << installer;
    QTest::newRow("read-only, unmanaged, recommended") << false << false << false << installer;
    // Under the managed setting it is writable that makes no difference: a mandatory upgrade is
    // left to IT, and a merely recommended one lets the user log in.
    QTest::newRow("read-only, managed, mandatory")
        << false << true << true << UpgradeRoute::LeftToIt;
    QTest::newRow("read-only, managed, recommended")
        << false << true << false << UpgradeRoute::LogIn;
}

void TestUpgradeRoute::route()
{
    QFETCH(bool, writable);
    QFETCH(bool, managed);
    QFETCH(bool, mandatory);
    QFETCH(UpgradeRoute, route);

    QCOMPARE(InstallFolderAccess::upgradeRoute(writable, managed, mandatory), route);
}

void TestUpgradeRoute::managedUpdatesKey_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("managed");

    // An absent key means unmanaged, so a deployment has to opt in.
    QTest::newRow("no key") << QByteArray("[launcher]\naliasDomain=x.example\n") << false;
    QTest::newRow("true") << QByteArray("[launcher]\nmanagedUpdates=true\n") << true;
    QTest::newRow("TRUE") << QByteArray("[launcher]\nmanagedUpdates=TRUE\n") << true;
    QTest::newRow("1") << QByteArray("[launcher]\nmanagedUpdates=1\n") << true;
    // Quotes around the value are dropped and case is ignored before the word is compared.
    QTest::newRow("Yes, quoted") << QByteArray("[launcher]\nmanagedUpdates=\"Yes\"\n") << true;
    QTest::newRow("false") << QByteArray("[launcher]\nmanagedUpdates=false\n") << false;
    QTest::newRow("0") << QByteArray("[launcher]\nmanagedUpdates=0\n") << false;
    QTest::newRow("empty") << QByteArray("[launcher]\nmanagedUpdates=\n") << false;
    // Words outside the accepted ones read as false and not as an error, so "on" leaves the desk
    // unmanaged.
    QTest::newRow("other word") << QByteArray("[launcher]\nmanagedUpdates=on\n") << false;
    QTest::newRow("other section") << QByteArray("[crashreporter]\nmanagedUpdates=true\n")
                                   << false;
}

void TestUpgradeRoute::managedUpdatesKey()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, managed);

    QCOMPARE(DeploymentSettings::fromFile(DeploymentFile::fromBytes(ini)).managedUpdates,
             managed);
}

QTEST_GUILESS_MAIN(TestUpgradeRoute)
#include "tst_upgraderoute.moc"
