#include "filecontent.h"
#include "install/stagedclientversion.h"
#include "packagefixture.h"
#include "sandbox.h"

#include <QtTest>

// The client an installation leaves, read from its own version record as the launcher reads it
// at its next start: the staged one, else the installed one.
class TestStagedClientVersion final : public QObject
{
    Q_OBJECT

private slots:
    void matches_data();
    void matches();

private:
    Sandbox m_sandbox;
};

void TestStagedClientVersion::matches_data()
{
    QTest::addColumn<QString>("staged");    // version of the staged client, "" for none
    QTest::addColumn<QString>("installed"); // version of the installed client
    QTest::addColumn<QString>("upgrade");
    QTest::addColumn<bool>("matches");

    QTest::newRow("staged client of the upgrade") << "3.2.10" << "3.1.0" << "3.2.10" << true;
    QTest::newRow("staged client of another release") << "3.2.8" << "3.1.0" << "3.2.10" << false;
    QTest::newRow("none staged, installed one carries it") << "" << "3.2.10" << "3.2.10" << true;
    QTest::newRow("none staged, installed one older") << "" << "3.1.0" << "3.2.10" << false;
}

void TestStagedClientVersion::matches()
{
    QFETCH(QString, staged);
    QFETCH(QString, installed);
    QFETCH(QString, upgrade);
    QFETCH(bool, matches);

    const QString staging = m_sandbox.root() + "/staging-" + QTest::currentDataTag();
    QVERIFY(QDir().mkpath(staging));
    const QByteArray client = fileContent(qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe");
    const auto place = [&](const QString &path, const QString &version) {
        const QStringList parts = version.split('.');
        return PackageFixture::writeFile(path, client, PackageFixture::programMode)
               && Sandbox::stampVersion(path, parts[0].toUShort(), parts[1].toUShort(),
                                        parts[2].toUShort(), 0);
    };
    QVERIFY(place(m_sandbox.installFolder() + "/Tova.exe", installed));
    QVERIFY(staged.isEmpty() || place(staging + "/Tova.exe", staged));
    QCOMPARE(StagedClientVersion::matches(staging, m_sandbox.installFolder(), upgrade), matches);
}

QTEST_GUILESS_MAIN(TestStagedClientVersion)
#include "tst_stagedclientversion.moc"
