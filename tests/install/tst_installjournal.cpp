#include "install/installjournal.h"
#include "install/packageinstaller.h"
#include "packagefixture.h"
#include "sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace PackageFixture;

// A killed installation leaves the folder as it was at that moment. Each point at which the
// process could die is taken as a copy of the folder, and the next start's recovery must turn
// every such copy back into the folder before the installation, or, once committed, after it.
class TestInstallJournal final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void killedInstallationIsUndoneAtStart_data();
    void killedInstallationIsUndoneAtStart();
    void finishedInstallationLeavesNoJournal_data();
    void finishedInstallationLeavesNoJournal();
    void recordCutShortByTheKillIsIgnored();

private:
    QString inst() const { return m_sandbox->installFolder(); }
    QString source() const { return m_sandbox->root() + QStringLiteral("/source"); }
    // Writes the installation and a package that adds a folder, replaces files in an existing
    // folder and at the top, and brings a new launcher; returns the package's file name.
    QString writeInstallationAndPackage(const QString &format) const;
    // Copies the installation folder as it is now; returns the copy's path.
    QString freezeInstallation();

    std::unique_ptr<Sandbox> m_sandbox;
    QStringList m_frozen;
};

void TestInstallJournal::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    m_frozen.clear();
}

void TestInstallJournal::cleanup()
{
    InstallJournal::setStepHook(nullptr);
}

QString TestInstallJournal::writeInstallationAndPackage(const QString &format) const
{
    const bool written
        = writeFile(inst() + QStringLiteral("/TovaLogin.exe"), "running launcher", programMode)
          && writeFile(inst() + QStringLiteral("/Tova.exe"), "old client", programMode)
          && writeFile(inst() + QStringLiteral("/lib/core.dll"), "old core")
          && writeFile(inst() + QStringLiteral("/notes.txt"), "the user's notes")
          && writeFile(source() + QStringLiteral("/.profile/defaults.ini"), "defaults")
          && writeFile(source() + QStringLiteral("/lib/core.dll"), "new core")
          && writeFile(source() + QStringLiteral("/lib/plugins/chat.dll"), "chat")
          && writeFile(source() + QStringLiteral("/Tova.exe"), "new client", programMode)
          && writeFile(source() + QStringLiteral("/TovaLogin.exe"), "new launcher", programMode);
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10") + format;
    const QString archive = m_sandbox->temp() + QLatin1Char('/') + name;
    const bool packed = format == QLatin1String(".zip") ? zipFolder(source(), archive)
                                                        : sevenZipFolder(source(), archive);
    return written && packed ? name : QString();
}

QString TestInstallJournal::freezeInstallation()
{
    const QString copy = m_sandbox->root() + QStringLiteral("/frozen/")
                         + QString::number(m_frozen.size());
    QDir().mkpath(QFileInfo(copy).path());
    if (!run(QStringLiteral("cp"), {QStringLiteral("-a"), inst(), copy}, m_sandbox->root()))
        return QString();
    m_frozen << copy;
    return copy;
}

void TestInstallJournal::killedInstallationIsUndoneAtStart_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("killPoint"); // from the first point on, or from the last when < 0
    QTest::addColumn<bool>("installed");

    // The ZIP route notes the new .profile folder and its file, then the helper folder, then
    // moves lib/core.dll aside and copies the new one: that is done by point 4.
    QTest::newRow("zip: after the first move") << ".zip" << 4 << false;
    QTest::newRow("zip: in the middle of the copy") << ".zip" << 6 << false;
    QTest::newRow("zip: after the last copy, before commit") << ".zip" << -2 << false;
    QTest::newRow("zip: committed, kept files not yet deleted") << ".zip" << -1 << true;
    QTest::newRow("7z: moved, before commit") << ".7z" << -2 << false;
}

void TestInstallJournal::killedInstallationIsUndoneAtStart()
{
    QFETCH(QString, format);
    QFETCH(int, killPoint);
    QFETCH(bool, installed);
    QVERIFY(m_sandbox->install7Zip());
    const QString name = writeInstallationAndPackage(format);
    QVERIFY(!name.isEmpty());
    if (format == QLatin1String(".7z"))
        QVERIFY(QDir().mkdir(inst() + QStringLiteral("/ut"))); // left by an earlier upgrade
    const auto before = snapshot(inst());
    InstallJournal::setStepHook([this] { QVERIFY(!freezeInstallation().isEmpty()); });

    if (format == QLatin1String(".zip"))
        QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QVERIFY(PackageInstaller().installUpgrade(name));
    InstallJournal::setStepHook(nullptr);
    const auto after = snapshot(inst());
    QVERIFY(m_frozen.size() > 6);
    const QString killed = m_frozen.at(killPoint < 0 ? m_frozen.size() + killPoint : killPoint);
    QVERIFY(snapshot(killed) != before && snapshot(killed) != after);

    InstallJournal::recoverLeftover(killed);
    QCOMPARE(snapshot(killed), installed ? after : before);
}

void TestInstallJournal::finishedInstallationLeavesNoJournal_data()
{
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("committed") << true;
    QTest::newRow("rolled back in the process") << false;
}

void TestInstallJournal::finishedInstallationLeavesNoJournal()
{
    QFETCH(bool, succeeds);
    const QString name = writeInstallationAndPackage(QStringLiteral(".zip"));
    QVERIFY(!name.isEmpty());
    if (!succeeds) // a folder where the package puts a file: the copy fails at the end
        QVERIFY(writeFile(inst() + QStringLiteral("/TovaLogin.exe.tmp/in the way"), "x"));
    const auto before = snapshot(inst());

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QCOMPARE(PackageInstaller().installUpgrade(name), succeeds);
    const auto after = snapshot(inst());
    if (!succeeds)
        QCOMPARE(after, before);
    for (const QString &entry : after.keys())
        QVERIFY2(!entry.startsWith(QLatin1String(".tova-install")), qPrintable(entry));
    InstallJournal::recoverLeftover(inst());
    QCOMPARE(snapshot(inst()), after);
}

// The kill may come while a record is being written: the change it announces was never made.
void TestInstallJournal::recordCutShortByTheKillIsIgnored()
{
    QVERIFY(writeFile(inst() + QStringLiteral("/Tova.exe"), "old client"));
    QVERIFY(writeFile(inst() + QStringLiteral("/added.dll"), "added"));
    QVERIFY(writeFile(inst() + QStringLiteral("/.tova-install.journal"), "F added.dll\nF Tova.e"));

    InstallJournal::recoverLeftover(inst());
    QCOMPARE(snapshot(inst()).keys(), QStringList{"Tova.exe"});
}

QTEST_GUILESS_MAIN(TestInstallJournal)
#include "tst_installjournal.moc"
