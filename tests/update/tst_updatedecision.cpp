/*
 * Checks which action follows from the current version, the server's version range, whether a
 * package is already present, and the desk's place in a partial rollout. Each _data function fills
 * a table, and the test function of the same name runs once per row and hands the cells to
 * decideUpdate. The first table calls it without a rollout, the second with one. Both tables lean
 * on the same constant range, so changing a version there shifts what their rows stand for.
 */
#include "update/updatedecision.h"

#include <QtTest>

// QTest passes table cells through Qt's metatype system. These declarations make both types known
// to it and have to stand at global scope, ahead of the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(UpdateDecision)
Q_DECLARE_METATYPE(Rollout)

namespace {
// Against minVersion 2.21.038, recommendVersion 3.2.10, maxVersion 3.5.0.
const VersionRange range{QStringLiteral("2.21.038"), QStringLiteral("3.5.0"),
                         QStringLiteral("3.2.10")};

// A desk is inside when its number is strictly below the share of 2^32: at 0 % even desk 0 stays
// outside, while at 100 % the highest number, 2^32 - 1, is still inside.
Rollout share(double percent, quint32 deskNumber)
{
    return Rollout{FleetShare::fromPercent(percent), deskNumber};
}
} // namespace

class TestUpdateDecision final : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void rollout_data();
    void rollout();
};

void TestUpdateDecision::decide_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<UpdateDecision>("decision");

    const auto install = UpdateDecision::InstallPresentPackage;
    const auto keep = UpdateDecision::KeepPresentPackage;
    const auto accept = UpdateDecision::AcceptVersion;
    const auto upgrade = UpdateDecision::MandatoryUpgrade;
    // With a package present, only versions from recommended up to max keep it uninstalled, both
    // ends included. Above max it is installed too, although 3.6.0 is newer than the recommended
    // 3.2.10.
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
    // Only the parts both versions have are compared: 2.21 against 2.21.038 gives 2 = 2 and 21 =
    // 21, so it counts as at min and is accepted.
    QTest::newRow("absent, common parts only") << "2.21" << false << accept;
}

void TestUpdateDecision::decide()
{
    QFETCH(QString, current);
    QFETCH(bool, packagePresent);
    QFETCH(UpdateDecision, decision);

    QCOMPARE(decideUpdate(current, range, packagePresent), decision);
}

void TestUpdateDecision::rollout_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("packagePresent");
    QTest::addColumn<Rollout>("rollout");
    QTest::addColumn<UpdateDecision>("decision");

    const auto install = UpdateDecision::InstallPresentPackage;
    const auto keep = UpdateDecision::KeepPresentPackage;
    const auto accept = UpdateDecision::AcceptVersion;
    const auto upgrade = UpdateDecision::MandatoryUpgrade;
    // This is a current version for which the upgrade is merely recommended: 3.0.0 lies above min
    // 2.21.038 and below recommendVersion 3.2.10. Only in that span does the share decide.
    const QString recommended = QStringLiteral("3.0.0");
    const quint32 highest = 0xffffffffu;
    // 12.34 % of 2^32 is 529998964.33: the desks numbered up to 529998964 are inside.
    QTest::newRow("recommended, no share: every desk")
        << recommended << true << Rollout{std::nullopt, highest} << install;
    QTest::newRow("recommended, share 0, lowest number") << recommended << true << share(0, 0)
                                                         << keep;
    QTest::newRow("recommended, share 100, highest number")
        << recommended << true << share(100, highest) << install;
    QTest::newRow("recommended, share 12.34, last number inside")
        << recommended << true << share(12.34, 529998964) << install;
    QTest::newRow("recommended, share 12.34, first number outside")
        << recommended << true << share(12.34, 529998965) << keep;
    // 0.01 % of 2^32 is 429496.73, so 429496 is the last number inside.
    QTest::newRow("recommended, share 0.01, last number inside")
        << recommended << true << share(0.01, 429496) << install;
    QTest::newRow("recommended, share 99.99, highest number outside")
        << recommended << true << share(99.99, highest) << keep;
    // Outside min to max the share has no say: even at 0 % the desk upgrades, here with the
    // highest number.
    QTest::newRow("below min, share 0: mandatory") << "2.20.000" << true << share(0, highest)
                                                   << install;
    QTest::newRow("above max, share 0: mandatory") << "3.6.0" << true << share(0, highest)
                                                   << install;
    QTest::newRow("below min, no package, share 0")
        << "2.20.000" << false << share(0, highest) << upgrade;
    QTest::newRow("above max, no package, share 0") << "3.6.0" << false << share(0, highest)
                                                    << upgrade;
    // A full share does not force anything: without a package, a version within the range is
    // simply accepted.
    QTest::newRow("recommended, no package, share 100")
        << recommended << false << share(100, 0) << accept;
    QTest::newRow("at recommended, share 100: nothing to offer")
        << "3.2.10" << true << share(100, 0) << keep;
}

void TestUpdateDecision::rollout()
{
    QFETCH(QString, current);
    QFETCH(bool, packagePresent);
    QFETCH(Rollout, rollout);
    QFETCH(UpdateDecision, decision);

    QCOMPARE(decideUpdate(current, range, packagePresent, rollout), decision);
}

QTEST_GUILESS_MAIN(TestUpdateDecision)
#include "tst_updatedecision.moc"
