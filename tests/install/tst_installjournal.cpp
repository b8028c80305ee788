#include "install/fileoperations.h"
#include "install/installjournal.h"
#include "install/packageinstaller.h"
#include "packagefixture.h"
#include "sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <memory>

using namespace PackageFixture;
using FileOperations::Operation;

// A killed installation leaves the folder as it was at that moment. Each point at which the
// process could die is taken as a copy of the folder, and the next start's recovery must turn
// every such copy back into the folder before the installation, or, once committed, after it;
// what someone else wrote there in between (an administrator's repair) stays as it is.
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
    void rollbackThatCannotFinishKeepsItsJournal();
    void heldOldFilesAreTriedOnceAndLeftForTheNextStart();
    void nothingOldIsDeletedBeforeTheNewIsOnTheDisk();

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
    FileOperations::setObserver(nullptr);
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
    QTest::addColumn<QString>("file");       // what happened to it after the kill,
    QTest::addColumn<QString>("afterwards"); // before the next start

    // The points: the journal's plan, each file moved aside (the launcher first), each folder
    // and file moved into place in name order, the commit mark, the clean-up.
    const struct
    {
        const char *name;
        const char *format;
        int killPoint;
        bool installed;
    } points[] = {{"zip: plan on the disk", ".zip", 1, false},
                  {"zip: launcher moved aside", ".zip", 2, false},
                  {"zip: half moved into place", ".zip", 7, false},
                  {"zip: all in place, before the mark", ".zip", -2, false},
                  {"zip: committed, kept files not yet deleted", ".zip", -1, true},
                  {"7z: half moved into place", ".7z", 6, false}};
    const char *files[] = {"lib/core.dll", "lib/plugins/chat.dll"}; // replaced, added
    for (const auto &point : points) {
        for (const char *file : files) {
            for (const char *afterwards : {"nothing", "rewritten", "deleted"}) {
                QTest::addRow("%s, %s %s", point.name, file, afterwards)
                    << point.format << point.killPoint << point.installed << file << afterwards;
            }
        }
    }
}

void TestInstallJournal::killedInstallationIsUndoneAtStart()
{
    QFETCH(QString, format);
    QFETCH(int, killPoint);
    QFETCH(bool, installed);
    QFETCH(QString, file);
    QFETCH(QString, afterwards);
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
    QVERIFY(m_frozen.size() > 8);
    const QString killed = m_frozen.at(killPoint < 0 ? m_frozen.size() + killPoint : killPoint);
    QVERIFY(snapshot(killed) != before && snapshot(killed) != after);

    // A repair puts its own file there; someone may also have deleted one.
    auto expected = installed ? after : before;
    const QString changed = killed + QLatin1Char('/') + file;
    if (afterwards == QLatin1String("rewritten")) {
        QVERIFY(writeFile(changed, "repaired"));
        expected.insert(file, "mode 6644: repaired");
        expected.insert(QFileInfo(file).path(), "folder");
    } else if (afterwards == QLatin1String("deleted")) {
        // Only an old file already moved aside can come back.
        const bool oldInPlace = snapshot(killed).value(file) == before.value(file);
        QVERIFY(!QFileInfo::exists(changed) || QFile::remove(changed));
        if (installed || oldInPlace)
            expected.remove(file);
    }

    QVERIFY(InstallJournal::recoverLeftover(killed));
    QCOMPARE(snapshot(killed), expected);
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
    const auto before = snapshot(inst());
    if (!succeeds) { // the last file cannot be moved into place
        FileOperations::setObserver([](Operation operation, const QString &path) {
            return operation != Operation::Rename || !path.endsWith("/plugins/chat.dll");
        });
    }

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QCOMPARE(PackageInstaller().installUpgrade(name), succeeds);
    FileOperations::setObserver(nullptr);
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

// An added file that stays held cannot be deleted: the journal, and with it the new launcher's
// removal, must wait for the next start, which would otherwise put that launcher in place.
void TestInstallJournal::rollbackThatCannotFinishKeepsItsJournal()
{
    const QString name = writeInstallationAndPackage(QStringLiteral(".zip"));
    QVERIFY(!name.isEmpty());
    const auto before = snapshot(inst());
    // The first file moved into place stays held; moving the last one fails.
    const QString held = inst() + QStringLiteral("/.profile/defaults.ini");
    FileOperations::setObserver([&](Operation operation, const QString &path) {
        return (operation != Operation::Remove || path != held)
               && (operation != Operation::Rename || !path.endsWith("/plugins/chat.dll"));
    });

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    const bool installed = PackageInstaller().installUpgrade(name);
    FileOperations::setObserver(nullptr);
    QVERIFY(!installed);
    QVERIFY(QFileInfo::exists(held));
    QVERIFY(QFileInfo::exists(inst() + QStringLiteral("/.tova-install.journal")));

    QVERIFY(InstallJournal::recoverLeftover(inst()));
    QCOMPARE(snapshot(inst()), before);
}

// Windows keeps the running launcher's file and the libraries it loaded until it ends: after the
// commit each old file is tried once, not waited for, and what stays goes at the next start.
void TestInstallJournal::heldOldFilesAreTriedOnceAndLeftForTheNextStart()
{
    const QString name = writeInstallationAndPackage(QStringLiteral(".zip"));
    QVERIFY(!name.isEmpty());
    QStringList heldTries;
    FileOperations::setObserver([&](Operation operation, const QString &path) {
        const bool held = operation == Operation::Remove
                          && path.startsWith(inst() + QStringLiteral("/.tova-install-"));
        if (held)
            heldTries << path;
        return !held;
    });

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    const bool installed = PackageInstaller().installUpgrade(name);
    FileOperations::setObserver(nullptr);
    QVERIFY(installed);
    QVERIFY(!heldTries.isEmpty());
    QCOMPARE(QSet<QString>(heldTries.cbegin(), heldTries.cend()).size(), heldTries.size());
    QVERIFY(!QFileInfo::exists(inst() + QStringLiteral("/.tova-install.journal")));
    const auto after = snapshot(inst());
    const auto kept = [](const QString &entry) { return entry.startsWith(".tova-install-"); };
    QVERIFY(std::any_of(after.keyBegin(), after.keyEnd(), kept));

    QVERIFY(InstallJournal::recoverLeftover(inst()));
    auto expected = after;
    expected.removeIf([&](const auto &entry) { return kept(entry.key()); });
    QCOMPARE(snapshot(inst()), expected);
}

// A power cut may come at any moment: the old files go only once the new ones, the folders
// they went into and the journal's commit mark are on the disk.
void TestInstallJournal::nothingOldIsDeletedBeforeTheNewIsOnTheDisk()
{
    const QString name = writeInstallationAndPackage(QStringLiteral(".zip"));
    QVERIFY(!name.isEmpty());
    QList<QPair<Operation, QString>> operations;
    FileOperations::setObserver([&](Operation operation, const QString &path) {
        operations.append({operation, path});
        return true;
    });
    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    const bool installed = PackageInstaller().installUpgrade(name);
    FileOperations::setObserver(nullptr);
    QVERIFY(installed);

    const auto firstDeletionOfKept = std::find_if(
        operations.cbegin(), operations.cend(), [](const QPair<Operation, QString> &entry) {
            return entry.first == Operation::Remove && entry.second.contains("/.tova-install-");
        });
    QVERIFY(firstDeletionOfKept != operations.cend());
    const QList<QPair<Operation, QString>> done(operations.cbegin(), firstDeletionOfKept);
    const auto flushed = [&done](Operation operation, const QString &path) {
        return done.contains({operation, path});
    };
    const QString journal = inst() + QStringLiteral("/.tova-install.journal");
    QVERIFY2(done.count({Operation::FlushFile, journal}) == 2, "the plan, then the mark");
    for (const QString &file : {"Tova.exe", "lib/core.dll", "lib/plugins/chat.dll"}) {
        QVERIFY2(std::any_of(done.cbegin(), done.cend(),
                             [&](const QPair<Operation, QString> &entry) {
                                 return entry.first == Operation::FlushFile
                                        && entry.second.endsWith(QLatin1Char('/') + file);
                             }),
                 qPrintable(file));
    }
    for (const QString &folder : {inst(), inst() + "/lib", inst() + "/lib/plugins"})
        QVERIFY2(flushed(Operation::FlushFolder, folder), qPrintable(folder));
    // The mark comes after everything it vouches for.
    const auto mark = std::find(done.crbegin(), done.crend(),
                                QPair<Operation, QString>{Operation::FlushFile, journal});
    QVERIFY(std::none_of(done.crbegin(), mark, [](const QPair<Operation, QString> &entry) {
        return entry.first == Operation::FlushFile || entry.first == Operation::FlushFolder;
    }));
}

QTEST_GUILESS_MAIN(TestInstallJournal)
#include "tst_installjournal.moc"
