#include "install/fileoperations.h"
#include "install/installjournal.h"
#include "install/installtransaction.h"
#include "packagefixture.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace PackageFixture;
using FileOperations::Operation;

// Files a release no longer has go with the transaction that brings the new ones: set aside
// like replaced files, deleted only once committed, and put back by a rollback, by the process
// itself or by the next start after a kill at any point.
class TestInstallTransaction final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void removalsGoWithTheInstallation();
    void failedInstallationPutsRemovedFilesBack();
    void killAtAnyPointIsUndoneWithTheRemovals();
    void removalThatMayNotBeMadeChangesNothing_data();
    void removalThatMayNotBeMadeChangesNothing();
    void earlierInstallationIsResolvedFirst_data();
    void earlierInstallationIsResolvedFirst();
    void deskFilesStayTheDesks();

private:
    QString inst() const { return m_sandbox->installFolder(); }
    QString staging() const { return m_sandbox->root() + QStringLiteral("/staging"); }
    QString secondStaging() const { return m_sandbox->root() + QStringLiteral("/second"); }
    // An installation with files to replace and remove, and the staging folder of a release
    // that replaces two of them and adds one.
    bool writeInstallationAndRelease() const;
    QMap<QString, QByteArray> expectedAfter(const QMap<QString, QByteArray> &before) const;
    // Copies the installation folder into frozen at each journal step, as a kill there leaves it.
    void freezeAtEachStep(QStringList &frozen);

    std::unique_ptr<Sandbox> m_sandbox;
};

namespace {

// Also one that is gone already and one named twice.
const QStringList removals{"lib/old.dll", "gone.txt", "missing.dat", "lib/old.dll"};

} // namespace

void TestInstallTransaction::freezeAtEachStep(QStringList &frozen)
{
    InstallJournal::setStepHook([this, &frozen] {
        const QString copy = m_sandbox->root() + "/frozen/" + QString::number(frozen.size());
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(run("cp", {"-a", inst(), copy}, m_sandbox->root()));
        frozen << copy;
    });
}

void TestInstallTransaction::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

void TestInstallTransaction::cleanup()
{
    InstallJournal::setStepHook(nullptr);
    FileOperations::setObserver(nullptr);
}

bool TestInstallTransaction::writeInstallationAndRelease() const
{
    return writeFile(inst() + "/TovaLogin.exe", "running launcher", programMode)
           && writeFile(inst() + "/Tova.exe", "old client", programMode)
           && writeFile(inst() + "/gone.txt", "no longer shipped")
           && writeFile(inst() + "/lib/core.dll", "old core")
           && writeFile(inst() + "/lib/old.dll", "old library")
           && writeFile(staging() + "/Tova.exe", "new client", programMode)
           && writeFile(staging() + "/lib/core.dll", "new core")
           && writeFile(staging() + "/lib/new.dll", "new library");
}

QMap<QString, QByteArray> TestInstallTransaction::expectedAfter(
    const QMap<QString, QByteArray> &before) const
{
    auto after = before;
    after.remove("gone.txt");
    after.remove("lib/old.dll");
    after.insert("Tova.exe", "mode 7755: new client");
    after.insert("lib/core.dll", "mode 6644: new core");
    after.insert("lib/new.dll", "mode 6644: new library");
    return after;
}

void TestInstallTransaction::removalsGoWithTheInstallation()
{
    QVERIFY(writeInstallationAndRelease());
    const auto expected = expectedAfter(snapshot(inst()));

    QVERIFY(InstallTransaction(inst()).install(staging(), {}, removals));
    QCOMPARE(snapshot(inst()), expected);
}

// The last file cannot go into place after the removed ones were set aside.
void TestInstallTransaction::failedInstallationPutsRemovedFilesBack()
{
    QVERIFY(writeInstallationAndRelease());
    const auto before = snapshot(inst());
    bool removedSetAside = false;
    FileOperations::setObserver([&](Operation operation, const QString &path) {
        removedSetAside = removedSetAside
                          || (operation == Operation::Rename && path.endsWith("/lib/old.dll"));
        return operation != Operation::Rename || path != staging() + "/lib/new.dll";
    });

    QVERIFY(!InstallTransaction(inst()).install(staging(), {}, removals));
    FileOperations::setObserver(nullptr);
    QVERIFY(removedSetAside);
    QCOMPARE(snapshot(inst()), before);
}

// Each point where the process could die is taken as a copy of the folder; the next start's
// recovery turns each into the folder before, or once the commit mark is written, after.
void TestInstallTransaction::killAtAnyPointIsUndoneWithTheRemovals()
{
    QVERIFY(writeInstallationAndRelease());
    const auto before = snapshot(inst());
    const auto after = expectedAfter(before);
    QStringList frozen;
    freezeAtEachStep(frozen);

    QVERIFY(InstallTransaction(inst()).install(staging(), {}, removals));
    InstallJournal::setStepHook(nullptr);
    QVERIFY(frozen.size() > 6);
    for (int point = 0; point < frozen.size(); ++point) {
        QVERIFY(InstallJournal::recoverLeftover(frozen.at(point)));
        QCOMPARE(snapshot(frozen.at(point)), point == frozen.size() - 1 ? after : before);
    }
}

void TestInstallTransaction::removalThatMayNotBeMadeChangesNothing_data()
{
    QTest::addColumn<QString>("removal");
    QTest::newRow("outside the folder") << "../outside.txt";
    QTest::newRow("absolute") << (QDir::rootPath() + "etc/hostname");
    QTest::newRow("the installation folder") << ".";
    QTest::newRow("the running launcher") << "TovaLogin.exe";
    QTest::newRow("a folder") << "lib";
    QTest::newRow("a file the release brings") << "lib/../lib/core.dll";
}

void TestInstallTransaction::removalThatMayNotBeMadeChangesNothing()
{
    QFETCH(QString, removal);
    QVERIFY(writeInstallationAndRelease());
    QVERIFY(writeFile(m_sandbox->root() + "/outside.txt", "someone else's"));
    const auto before = snapshot(m_sandbox->root());

    QVERIFY(!InstallTransaction(inst()).install(staging(), {}, {"gone.txt", removal}));
    QCOMPARE(snapshot(m_sandbox->root()), before); // the staging folder and outside.txt too
}

void TestInstallTransaction::earlierInstallationIsResolvedFirst_data()
{
    QTest::addColumn<bool>("firstCommits");
    QTest::newRow("first rolled back, a file it added held") << false;
    QTest::newRow("first committed, its old files held") << true;
}

// Two installations in a row, as a failed delta and then the full package make them: the first
// leaves its journal or kept files behind, held by a scanner, and the second is killed at each
// point. The next start must find the folder as the first or the second left it, never a mix.
void TestInstallTransaction::earlierInstallationIsResolvedFirst()
{
    QFETCH(bool, firstCommits);
    QVERIFY(writeInstallationAndRelease());
    QVERIFY(writeFile(secondStaging() + "/Tova.exe", "second client", programMode));
    QVERIFY(writeFile(secondStaging() + "/lib/new.dll", "second new library"));
    QVERIFY(writeFile(secondStaging() + "/lib/extra.dll", "extra"));
    const auto before = snapshot(inst());
    const auto afterFirst = firstCommits ? expectedAfter(before) : before;
    auto afterSecond = afterFirst;
    afterSecond.insert("Tova.exe", "mode 7755: second client");
    afterSecond.insert("lib/new.dll", "mode 6644: second new library");
    afterSecond.insert("lib/extra.dll", "mode 6644: extra");

    // Rolled back: the last file cannot go into place, and the replaced core.dll cannot be
    // deleted to put the old one back. Committed: no kept old file can be deleted.
    const QString heldCore = inst() + "/lib/core.dll";
    const QString keptFiles = inst() + "/.tova-install-";
    bool held = true;
    FileOperations::setObserver([&](Operation operation, const QString &path) {
        if (firstCommits)
            return operation != Operation::Remove || !path.startsWith(keptFiles);
        return !(operation == Operation::Rename && path == staging() + "/lib/new.dll")
               && !(held && operation == Operation::Remove && path == heldCore);
    });
    QCOMPARE(InstallTransaction(inst()).install(staging(), {}, removals), firstCommits);
    const auto left = snapshot(inst());
    QVERIFY(left != afterFirst); // a journal, or the kept files

    if (!firstCommits) { // while the file stays held, nothing more is installed
        QVERIFY(!InstallTransaction(inst()).install(secondStaging()));
        QCOMPARE(snapshot(inst()), left);
        held = false;
    }
    QStringList frozen;
    freezeAtEachStep(frozen);
    QVERIFY(InstallTransaction(inst()).install(secondStaging()));
    InstallJournal::setStepHook(nullptr);
    FileOperations::setObserver(nullptr);

    QVERIFY(frozen.size() > 4);
    for (int point = 0; point < frozen.size(); ++point) {
        QVERIFY(InstallJournal::recoverLeftover(frozen.at(point)));
        QCOMPARE(snapshot(frozen.at(point)),
                 point == frozen.size() - 1 ? afterSecond : afterFirst);
    }
    QVERIFY(InstallJournal::recoverLeftover(inst()));
    QCOMPARE(snapshot(inst()), afterSecond);
}

// A package that carries deployment.ini, in any case, neither replaces the desk's nor adds one,
// and a removal of it is no removal; the rest installs.
void TestInstallTransaction::deskFilesStayTheDesks()
{
    QVERIFY(writeInstallationAndRelease());
    QVERIFY(writeFile(inst() + "/deployment.ini", "the desk's update server and key"));
    QVERIFY(writeFile(staging() + "/deployment.ini", "the build machine's template"));
    QVERIFY(writeFile(staging() + "/lib/Deployment.INI", "not at the top: the release's own"));
    const auto expected = [this] {
        auto after = expectedAfter(snapshot(inst()));
        after.insert("lib/Deployment.INI", "mode 6644: not at the top: the release's own");
        return after;
    }();

    const QStringList removingIt = removals + QStringList{"DEPLOYMENT.ini"};
    QVERIFY(InstallTransaction(inst()).install(staging(), {}, removingIt));
    QCOMPARE(snapshot(inst()), expected);

    QVERIFY(QFile::remove(inst() + "/deployment.ini"));
    QVERIFY(writeFile(staging() + "/deployment.ini", "the build machine's template"));
    QVERIFY(InstallTransaction(inst()).install(staging()));
    QVERIFY(!QFileInfo::exists(inst() + "/deployment.ini"));
}

QTEST_GUILESS_MAIN(TestInstallTransaction)
#include "tst_installtransaction.moc"
