#include "update/updatedecision.h"

#include <QtTest>

Q_DECLARE_METATYPE(UpdateDecision)

class TestUpdateDecision final : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
};

void TestUpdateDecision::decide_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<UpdateDecision>("decision");

    // Against minVersion 2.21.038, recommendVersion 3.2.10, maxVersion 3.5.0.
    const auto install = UpdateDecision::InstallPresentPackage;
    const auto keep = UpdateDecision::KeepPresentPackage;
    const auto accept = UpdateDecision::AcceptVersion;
    const auto upgrade = UpdateDecision::MandatoryUpgrade;
    QTest::newRow("present, below min") << "2.20.000" << true << install;
    QTest::newRow("present, between min and recommended") << "3.0.0" << true << install;
    QTest::newRow("present, at recommended") << "3.2.10" << true << keep;
    QTest::newRow("present, at max") << "3.5.0" << true << keep;
    QTest::newRow("present, above max") << "3.6.0" << true << install;
    QTest::newRow("absent, below min") << "2.20.999" << false << upgrade;
    QTest::newRow("absent, at min") << "2.21.38" << false << accept;
    QTest::newRow("absent, between min and recommended") << "3.0.0" << false << accept;
    QTest::newRow("absent, at recommended") << "3.2.010" << false << accept;
    QTest::newRow("absent, at max") << "3.5" << false << accept;
    QTest::newRow("absent, above max although newer") << "3.5.1" << false << upgrade;
    QTest::newRow("absent, common parts only") << "2.21" << false << accept;
}

void TestUpdateDecision::decide()
{
    QFETCH(QString, current);
    QFETCH(bool, packagePresent);
    QFETCH(UpdateDecision, decision);

    const VersionRange range{QStringLiteral("2.21.038"), QStringLiteral("3.5.0"),
                             QStringLiteral("3.2.10")};
    QCOMPARE(decideUpdate(current, range, packagePresent), decision);
}

QTEST_GUILESS_MAIN(TestUpdateDecision)
#include "tst_updatedecision.moc"
