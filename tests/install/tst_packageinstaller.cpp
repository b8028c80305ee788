/*
 * Runs PackageInstaller against packages made on the spot and judges each run by comparing folder
 * snapshots. A test writes an installation, packs a source folder or a list of entries into the
 * sandbox's temporary folder, snapshots what is there, then calls the installer with the package's
 * bare name. On success the expected map is put together from the old snapshot and the package's
 * content; on failure the installation must equal its old snapshot, give or take the unpack folder
 * "ut" of the 7z route. Hooks set on FileOperations and InstallJournal are process-wide, so a test
 * that sets one takes it away again before its next check.
 */
#include "packagefixture.h"
#include "sandbox.h"
#include "deltafile.h"
#include "deltawriter.h"
#include "install/fileoperations.h"
#include "install/installjournal.h"
#include "install/packageinstaller.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using namespace PackageFixture;
using Format = PackageInstaller::Format;

// The data functions feed the test of the same name, one run per row. The ZIP, 7z and delta routes
// are tested apart because they differ in visible ways: where a launcher in a sub-folder ends up,
// and whether a "ut" folder stays behind.
class TestPackageInstaller final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void classifiesPackageNames_data();
    void classifiesPackageNames();
    void unknownFormatIsAFailedInstallation();
    void packageOthersCouldChangeIsRefused_data();
    void packageOthersCouldChangeIsRefused();

    void zipInstallsFilesAndFolders_data();
    void zipInstallsFilesAndFolders();
    void zipWithOnlyFoldersFails();
    void zipWithEntriesOutsideTheTargetIsRefused_data();
    void zipWithEntriesOutsideTheTargetIsRefused();
    void zipCopyFailingHalfWayPutsEverythingBack();
    void zipEntryThatCannotBeWrittenFailsTheInstallation();
    void runningLauncherThatCannotMoveFailsTheInstallation();
    void folderLockIsHeldOnlyWhileInstalling();
    void spentDeltasGoWithTheirSignatures();
    void deltaLauncherInAnyCaseReplacesTheRunningOne_data();
    void deltaLauncherInAnyCaseReplacesTheRunningOne();
    void zipMadeOnWindowsInstallsRunnablePrograms();

    void sevenZipInstallsFilesAndFolders_data();
    void sevenZipInstallsFilesAndFolders();
    void sevenZipFromATemporaryFolderWithBlanks();
    void sevenZipFailureClearsTheUnpackFolder_data();
    void sevenZipFailureClearsTheUnpackFolder();
    void sevenZipMoveFailingHalfWayPutsEverythingBack();
    void sevenZipThatHangsIsEndedAndFails();
    void sevenZipExitStatus_data();
    void sevenZipExitStatus();

    void installerIsOpened();

private:
    QString inst() const { return m_sandbox->installFolder(); }
    QString source() const { return m_sandbox->root() + QStringLiteral("/source"); }
    QString package(const QString &name) const
    {
        return m_sandbox->temp() + QLatin1Char('/') + name;
    }
    // An installation in use: the running launcher, an older client and a file of the user's.
    void writeInstallation() const;
    // The package every route installs; launcherPath says where it carries a new launcher.
    void writePackageSource(const QString &launcherPath) const;
    // Files the package replaces and adds around an entry that cannot be put in place: the
    // installation holds a non-empty folder of the name the package gives a file.
    void writeBlockedPackage() const;

    // Replaced before every test function and every data row, so no row sees files another one
    // left.
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestPackageInstaller::init()
{
    // The new sandbox is built before the assignment destroys the old one. enter() has to come
    // before any PackageInstaller made without arguments, since such an installer is given no
    // folders and yet is expected to work on the sandbox's.
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

// notes.txt is in no package, so it shows that an upgrade leaves files it does not know alone. The
// other three are files a package may replace, and their "old" and "running" texts tell in a
// snapshot which side a file came from.
void TestPackageInstaller::writeInstallation() const
{
    QVERIFY(writeFile(inst() + QStringLiteral("/TovaLogin.exe"), "running launcher",
                      programMode));
    QVERIFY(writeFile(inst() + QStringLiteral("/Tova.exe"), "old client", programMode));
    QVERIFY(writeFile(inst() + QStringLiteral("/lib/core.dll"), "old core"));
    QVERIFY(writeFile(inst() + QStringLiteral("/notes.txt"), "the user's notes"));
}

// launcherPath is relative to the source folder and may name sub-folders or another case. The rest
// covers one case each: a replaced file at the top, a replaced one in a folder, a new folder
// inside an existing one, and a dot folder that a careless listing would skip on Unix.
void TestPackageInstaller::writePackageSource(const QString &launcherPath) const
{
    QVERIFY(writeFile(source() + QStringLiteral("/Tova.exe"), "new client", programMode));
    QVERIFY(writeFile(source() + QStringLiteral("/lib/core.dll"), "new core"));
    QVERIFY(writeFile(source() + QStringLiteral("/lib/plugins/chat.dll"), "chat"));
    QVERIFY(writeFile(source() + QStringLiteral("/.profile/defaults.ini"), "hidden on Unix"));
    QVERIFY(writeFile(source() + QLatin1Char('/') + launcherPath, "new launcher", programMode));
}

// Writes the installation itself, so callers do not call writeInstallation() as well. By name,
// m.dat falls after added.txt and lib and before z.txt, so with entries taken in that order some
// files are already in place when it fails and one is still to come. The folder must hold a file:
// an empty one could simply be removed to make way.
void TestPackageInstaller::writeBlockedPackage() const
{
    writeInstallation();
    QVERIFY(writeFile(inst() + QStringLiteral("/m.dat/inside.txt"), "in the way"));
    QVERIFY(writeFile(inst() + QStringLiteral("/z.txt"), "old z"));
    QVERIFY(writeFile(source() + QStringLiteral("/Tova.exe"), "new client", programMode));
    QVERIFY(writeFile(source() + QStringLiteral("/added.txt"), "added"));
    QVERIFY(writeFile(source() + QStringLiteral("/lib/core.dll"), "new core"));
    QVERIFY(writeFile(source() + QStringLiteral("/lib/new/extra.dll"), "extra"));
    QVERIFY(writeFile(source() + QStringLiteral("/m.dat"), "a file"));
    QVERIFY(writeFile(source() + QStringLiteral("/z.txt"), "new z"));
}

void TestPackageInstaller::classifiesPackageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Format>("format");
    QTest::newRow("zip") << "OrraTovaUpgrade3.2.10.zip" << Format::Zip;
    QTest::newRow("7z") << "OrraTovaUpgrade3.2.10.7z" << Format::SevenZip;
    // The ending counts only in lower case, here and in the next row, even though Windows would
    // treat both spellings alike.
    QTest::newRow("zip in capitals") << "OrraTovaUpgrade3.2.10.ZIP" << Format::Unknown;
    QTest::newRow("7z in capitals") << "OrraTovaUpgrade3.2.10.7Z" << Format::Unknown;
    QTest::newRow("installer") << "OrraTovaSetUp3.2.10.exe" << Format::Unknown;
    // Ends in ".zip" like the first row and is still Unknown, so the ending is not enough: a name
    // with path separators in it is no package name. Each doubled backslash is a single one in the
    // string.
    QTest::newRow("leads out of the temporary folder")
        << "..\\..\\OrraTovaUpgrade3.2.10.zip" << Format::Unknown;
}

void TestPackageInstaller::classifiesPackageNames()
{
    QFETCH(QString, name);
    QFETCH(Format, format);
    QCOMPARE(PackageInstaller::packageFormat(name), format);
}

// The archive is a sound ZIP with a complete package in it, so only the capitals in its name can
// be what makes the installation fail.
void TestPackageInstaller::unknownFormatIsAFailedInstallation()
{
    writeInstallation();
    writePackageSource(QStringLiteral("TovaLogin.exe"));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.ZIP");
    QVERIFY(zipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    const auto before = snapshot(inst());

    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), before);
}

// Each row spoils one property of an otherwise good package, so a refusal can be put down to that
// property.
void TestPackageInstaller::packageOthersCouldChangeIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("group may write it") << "group";
    QTest::newRow("anyone may write it") << "others";
    QTest::newRow("a link to it") << "link";
    QTest::newRow("another user's") << "owner";
}

// A shared temporary folder lets others put a package there, or change one between its check and
// its unpacking: only the user's own, which no one else may write, is installed.
void TestPackageInstaller::packageOthersCouldChangeIsRefused()
{
    QFETCH(QString, change);
    // Giving a file to another user needs superuser rights, so this row is skipped in an ordinary
    // run, before anything is written.
    if (change == "owner" && ::geteuid() != 0)
        QSKIP("only the superuser gives a file away");
    writeInstallation();
    writePackageSource(QStringLiteral("TovaLogin.exe"));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    const QString zip = package(name);
    const QString linked = m_sandbox->root() + QStringLiteral("/linked.zip");
    // For the link row the archive goes outside the temporary folder and only a link to it gets
    // the package's name; its content is as good as in the other rows.
    QVERIFY(zipFolder(source(), change == "link" ? linked : zip));
    const QByteArray path = QFile::encodeName(zip);
    // Octal 0620 lets the owner read and write and the group write only; 0602 below does the same
    // for everyone else. Write permission alone must be enough for a refusal, without read
    // permission beside it.
    if (change == "group")
        QCOMPARE(::chmod(path.constData(), 0620), 0);
    if (change == "others")
        QCOMPARE(::chmod(path.constData(), 0602), 0);
    if (change == "link")
        QVERIFY(QFile::link(linked, zip));
    // This row runs as user 0 only, so any other user number makes the file someone else's.
    if (change == "owner")
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    const auto before = snapshot(inst());

    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), before);
}

// Wherever the ZIP carries the launcher and in whatever case, it must end up as TovaLogin.exe at
// the top of the installation.
void TestPackageInstaller::zipInstallsFilesAndFolders_data()
{
    QTest::addColumn<QString>("launcherPath");
    QTest::newRow("launcher at the top") << "TovaLogin.exe";
    QTest::newRow("launcher in a sub-folder") << "bin/x64/TovaLogin.exe";
    QTest::newRow("launcher in another case") << "bin/tovalogin.EXE";
}

void TestPackageInstaller::zipInstallsFilesAndFolders()
{
    QFETCH(QString, launcherPath);
    writeInstallation();
    // A pending launcher left beside the running one. It is not in the expected map below, so the
    // test fails if the upgrade leaves it.
    QVERIFY(writeFile(inst() + QStringLiteral("/TovaLogin.exe.tmp"), "from an earlier upgrade"));
    writePackageSource(launcherPath);
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    // Planted where a shared temporary folder would have the package unpacked: not part of it.
    QVERIFY(writeFile(m_sandbox->temp() + QStringLiteral("/OrraTovaUpgrade3.2.10/planted.dll"),
                      "planted"));

    const auto before = snapshot(inst());

    // Qt Test fails a test whose announced message does not come, so this also checks that
    // unpacking reported success.
    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QVERIFY(PackageInstaller().installUpgrade(name));

    // The new launcher replaces the running one at once, and the stale pending one goes.
    auto expected = snapshot(source());
    // take() removes the launcher under its packaged path and hands its value to the new key. For
    // "bin/x64/TovaLogin.exe" the folders bin and bin/x64 stay in the map, as they must in the
    // installation, but the file itself is expected at the top only.
    expected.insert(QStringLiteral("TovaLogin.exe"), expected.take(launcherPath));
    expected.insert(QStringLiteral("notes.txt"), before.value("notes.txt"));
    // The maps must match in full, so planted.dll or the old .tmp file would show up as an extra
    // key, and a wrong mode as a different value.
    QCOMPARE(snapshot(inst()), expected);
    QVERIFY(QFileInfo(inst() + QStringLiteral("/Tova.exe")).isExecutable());
}

// An archive that yields no file counts as a failed unpacking, not as an upgrade with nothing to
// do.
void TestPackageInstaller::zipWithOnlyFoldersFails()
{
    writeInstallation();
    QVERIFY(QDir().mkpath(source() + QStringLiteral("/lib/plugins")));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    const auto before = snapshot(inst());

    QTest::ignoreMessage(QtDebugMsg, "Unzip file failed!\n");
    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), before);
    QVERIFY2(!QFileInfo::exists(package(name)), "a failed package is fetched anew next time");
}

// The absolute name must lie in the sandbox, whose path is known only at run time, so the row
// holds the tail and the flag asks the test to put the root in front.
void TestPackageInstaller::zipWithEntriesOutsideTheTargetIsRefused_data()
{
    QTest::addColumn<QString>("hostileName");
    QTest::addColumn<bool>("inSandboxRoot");
    QTest::newRow("parent folders") << "../../outside" << false;
    QTest::newRow("absolute") << "/outside" << true;
}

// The hostile entry comes last, so a check made entry by entry would already have written the
// ones before it.
void TestPackageInstaller::zipWithEntriesOutsideTheTargetIsRefused()
{
    QFETCH(QString, hostileName);
    QFETCH(bool, inSandboxRoot);
    if (inSandboxRoot)
        hostileName.prepend(m_sandbox->root());
    writeInstallation();
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    // The entries are written by name rather than packed from a folder, as no folder could hold a
    // file with such a name.
    QVERIFY(zipEntries(m_sandbox->temp() + QLatin1Char('/') + name,
                       {{QStringLiteral("Tova.exe"), "new client"},
                        {QStringLiteral("lib/core.dll"), "new core"},
                        {hostileName, "escaped"}}));
    // Taken of the whole sandbox, not just the installation, so that a file written beside it is
    // noticed too. Keys are relative to the root, which is why the package is found under "tmp/".
    auto before = snapshot(m_sandbox->root());
    before.remove(QStringLiteral("tmp/") + name); // a failed package is discarded

    QTest::ignoreMessage(QtDebugMsg, "Unzip file failed!\n");
    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(m_sandbox->root()), before);
}

void TestPackageInstaller::zipCopyFailingHalfWayPutsEverythingBack()
{
    writeBlockedPackage();
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    const auto before = snapshot(inst());

    // Unpacking succeeds here; the failure comes later, when the files are put in place. That is
    // the step whose undoing is under test.
    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), before);
    // The package goes even though it unpacked well, so a failure while putting files in place
    // discards it just as a failed unpacking does.
    QVERIFY(!QFileInfo::exists(package(name)));
}

// A name this system cannot give a file (here one past the longest a file system takes) must
// fail the package, not install it without that file.
void TestPackageInstaller::zipEntryThatCannotBeWrittenFailsTheInstallation()
{
    writeInstallation();
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    // The name has 304 characters, past the 255 bytes common file systems allow. It stands between
    // two good entries, so skipping it and going on would change Tova.exe and core.dll and show in
    // the snapshot.
    QVERIFY(zipEntries(package(name), {{QStringLiteral("Tova.exe"), "new client"},
                                       {QString(300, QLatin1Char('x')) + ".dll", "unwritable"},
                                       {QStringLiteral("lib/core.dll"), "new core"}}));
    const auto before = snapshot(inst());

    QTest::ignoreMessage(QtDebugMsg, "Unzip file failed!\n");
    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), before);
}

// The old launcher must never run on the new release's libraries: the folder stays as it was,
// for the next sign-in to try again.
void TestPackageInstaller::runningLauncherThatCannotMoveFailsTheInstallation()
{
    writeInstallation();
    writePackageSource(QStringLiteral("TovaLogin.exe"));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipFolder(source(), package(name)));
    const auto before = snapshot(inst());
    const QString launcher = inst() + QStringLiteral("/TovaLogin.exe");
    // Returning false makes the operation fail. Only renaming the running launcher is refused;
    // everything else goes ahead, so there may be other changes to undo.
    FileOperations::setObserver([&](FileOperations::Operation operation, const QString &path) {
        return operation != FileOperations::Operation::Rename || path != launcher;
    });

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    // The result is kept until the observer is gone: a failing QVERIFY returns at once, and the
    // observer refers to this function's locals.
    const bool installed = PackageInstaller().installUpgrade(name);
    FileOperations::setObserver(nullptr);
    QVERIFY(!installed);
    QCOMPARE(snapshot(inst()), before);
}

// Another launcher holding the lock leaves the folder and the package alone; this one holds it
// from unpacking to commit, and lets go after.
void TestPackageInstaller::folderLockIsHeldOnlyWhileInstalling()
{
    writeInstallation();
    writePackageSource(QStringLiteral("TovaLogin.exe"));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipFolder(source(), package(name)));
    // Covers the temporary folder as well, to show that the package is still there after the
    // refused attempt. That differs from a failed package, which is deleted.
    const auto before = snapshot(m_sandbox->root());
    {
        // Held for this block only; its end releases the lock so that the second attempt can get
        // it.
        const tova::platform::FolderLock otherLauncher(inst().toUtf8().toStdString());
        QVERIFY(otherLauncher.isHeld());
        QVERIFY(!PackageInstaller().installUpgrade(name));
        QCOMPARE(snapshot(m_sandbox->root()), before);
    }
    int stepsUnderLock = 0;
    // At each journal step a second lock on the same folder is tried. isTaken() adds 1 when the
    // installer has it and 0 when not, so the check below asks for at least five steps under the
    // lock.
    InstallJournal::setStepHook([&] {
        stepsUnderLock += tova::platform::FolderLock(inst().toUtf8().toStdString()).isTaken();
    });
    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    const bool installed = PackageInstaller().installUpgrade(name);
    InstallJournal::setStepHook(nullptr);
    QVERIFY(installed);
    QVERIFY(stepsUnderLock > 4);
    // A new lock can be had again, so the installer has let go of its own.
    QVERIFY(tova::platform::FolderLock(inst().toUtf8().toStdString()).isHeld());
}

// Only this launcher's deltas, known by their first bytes; packages and others' files stay.
void TestPackageInstaller::spentDeltasGoWithTheirSignatures()
{
    // The length is passed along, so the magic is copied by size and need not end in a zero byte.
    const QByteArray delta = QByteArray(Delta::magic, Delta::magicSize) + "rest of a delta";
    QVERIFY(writeFile(package("OrraTovaDelta3.2.9-3.2.10.delta"), delta));
    QVERIFY(writeFile(package("OrraTovaDelta3.2.9-3.2.10.delta.sig"), "signature"));
    // Only the first five bytes of a delta: the name fits, but the file is not recognised and has
    // to stay, as does notes.delta.
    QVERIFY(writeFile(package("cut.delta"), delta.left(5)));
    QVERIFY(writeFile(package("notes.delta"), "another program's file"));
    QVERIFY(writeFile(package("OrraTovaUpgrade3.2.10.zip"), "a package"));

    PackageInstaller().discardSpentDeltas();
    QStringList left = QDir(m_sandbox->temp()).entryList(QDir::Files);
    // Sorting goes by character code, which puts capitals first: "Orra..." before "cut" and
    // "notes".
    left.sort();
    QCOMPARE(left, QStringList({"OrraTovaUpgrade3.2.10.zip", "cut.delta", "notes.delta"}));
}

// Unlike the 7z route, a delta's launcher in a sub-folder also replaces the one at the top.
void TestPackageInstaller::deltaLauncherInAnyCaseReplacesTheRunningOne_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("as named") << "TovaLogin.exe";
    QTest::newRow("in another case") << "tovalogin.exe";
    QTest::newRow("in a sub-folder, another case") << "bin/TOVALOGIN.EXE";
}

// As with a ZIP package: Windows would take the entry for the running launcher, so it is that
// on every system, never a second launcher beside it.
void TestPackageInstaller::deltaLauncherInAnyCaseReplacesTheRunningOne()
{
    QFETCH(QString, entry);
    writeInstallation();
    QVERIFY(writeFile(source() + QStringLiteral("/launcher"), "new launcher", programMode));
    QVERIFY(writeFile(source() + QStringLiteral("/client"), "new client", programMode));
    const QString name = QStringLiteral("OrraTovaDelta3.2.9-3.2.10.delta");
    Delta::Writer writer;
    // The writer is opened with the file and both versions, then given its entries, and finish()
    // must succeed before the delta is used. Both files go in whole, so no old file is needed to
    // build them.
    QVERIFY(writer.open(package(name), "3.2.9", "3.2.10"));
    QVERIFY(writer.addWhole(entry, source() + QStringLiteral("/launcher")));
    QVERIFY(writer.addWhole(QStringLiteral("Tova.exe"), source() + QStringLiteral("/client")));
    QVERIFY2(writer.finish(), qPrintable(writer.error()));
    // Starts from the old installation, because core.dll and notes.txt are not in the delta and
    // must survive it.
    auto expected = snapshot(inst());

    QVERIFY(PackageInstaller().installUpgrade(name));
    expected.insert(QStringLiteral("TovaLogin.exe"), "mode 7755: new launcher");
    expected.insert(QStringLiteral("Tova.exe"), "mode 7755: new client");
    // Only the sub-folder row has a slash. Its folder bin is still created, but stays empty
    // because the launcher goes to the top.
    if (entry.contains(QLatin1Char('/')))
        expected.insert(QStringLiteral("bin"), "folder");
    QCOMPARE(snapshot(inst()), expected);
}

// An archive made on Windows records no modes; the installation's programs must still run.
void TestPackageInstaller::zipMadeOnWindowsInstallsRunnablePrograms()
{
    writeInstallation();
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.zip");
    QVERIFY(zipEntries(package(name),
                       {{QStringLiteral("Tova.exe"), "new client"},
                        {QStringLiteral("TovaCrashR.exe"), "new reporter"},
                        {QStringLiteral("tools/7z.exe"), "new archiver"},
                        {QStringLiteral("readme.txt"), "not a program"}},
                       MadeOn::Windows));

    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QVERIFY(PackageInstaller().installUpgrade(name));
    // One program lies in a sub-folder, so the mode has to be set at any depth. The readme checks
    // the other side: making every file executable would fail.
    for (const char *program : {"Tova.exe", "TovaCrashR.exe", "tools/7z.exe"})
        QVERIFY2(QFileInfo(inst() + QLatin1Char('/') + program).isExecutable(), program);
    QVERIFY(QFileInfo(inst() + QStringLiteral("/readme.txt")).isFile());
    QVERIFY(!QFileInfo(inst() + QStringLiteral("/readme.txt")).isExecutable());
}

// 7z packages treat the launcher differently from ZIP ones: in a sub-folder it is installed where
// it lies and the running launcher stays, while one at the top in another case takes the name
// TovaLogin.exe.
void TestPackageInstaller::sevenZipInstallsFilesAndFolders_data()
{
    QTest::addColumn<QString>("launcherPath");
    QTest::addColumn<QString>("installedAs");
    QTest::newRow("launcher at the top") << "TovaLogin.exe" << "TovaLogin.exe";
    QTest::newRow("launcher in a sub-folder") << "bin/TovaLogin.exe" << "bin/TovaLogin.exe";
    QTest::newRow("launcher in another case") << "TOVALOGIN.exe" << "TovaLogin.exe";
}

void TestPackageInstaller::sevenZipInstallsFilesAndFolders()
{
    QFETCH(QString, launcherPath);
    QFETCH(QString, installedAs);
    writeInstallation();
    QVERIFY(m_sandbox->install7Zip());
    writePackageSource(launcherPath);
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.7z");
    QVERIFY(sevenZipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    // Taken after install7Zip(), so whatever that adds to the installation is expected to stay.
    auto expected = snapshot(inst());

    QVERIFY(PackageInstaller().installUpgrade(name));

    const auto package = snapshot(source());
    // Lays the package over the old installation: same keys are replaced, new ones added, and the
    // rest, such as notes.txt, kept. Only the launcher's key is translated; for "TOVALOGIN.exe"
    // its value lands on "TovaLogin.exe".
    for (auto entry = package.cbegin(); entry != package.cend(); ++entry)
        expected.insert(entry.key() == launcherPath ? installedAs : entry.key(), entry.value());
    // The unpack folder itself remains, but empty: anything left in it would be an extra key.
    expected.insert(QStringLiteral("ut"), "folder");
    QCOMPARE(snapshot(inst()), expected);
    QVERIFY(QFileInfo(inst() + QStringLiteral("/Tova.exe")).isExecutable());
}

void TestPackageInstaller::sevenZipFromATemporaryFolderWithBlanks()
{
    QVERIFY(m_sandbox->install7Zip());
    const QString temp = m_sandbox->root() + QStringLiteral("/Local Settings/Temp");
    QVERIFY(writeFile(source() + QStringLiteral("/Tova.exe"), "new client", programMode));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.7z");
    QVERIFY(QDir().mkpath(temp));
    QVERIFY(sevenZipFolder(source(), temp + QLatin1Char('/') + name));

    // The folders are given outright here, so the package's path has a blank in it that must reach
    // 7-Zip as part of one argument.
    QVERIFY(PackageInstaller(temp, inst()).installUpgrade(name));
    QCOMPARE(snapshot(inst()).value("Tova.exe"), snapshot(source()).value("Tova.exe"));
}

void TestPackageInstaller::sevenZipFailureClearsTheUnpackFolder_data()
{
    QTest::addColumn<bool>("withTool");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("no 7z.exe") << false << false;
    QTest::newRow("damaged archive") << true << true;
}

// Leftovers of an earlier try lie in "ut"; none of them may reach the installation.
void TestPackageInstaller::sevenZipFailureClearsTheUnpackFolder()
{
    QFETCH(bool, withTool);
    QFETCH(bool, damaged);
    writeInstallation();
    // Installs the tool only in the row that asks for it, as || stops at a true left side. The
    // damaged row needs it, so that the failure comes from the archive.
    QVERIFY(!withTool || m_sandbox->install7Zip());
    writePackageSource(QStringLiteral("TovaLogin.exe"));
    const QString archive = m_sandbox->temp() + QStringLiteral("/OrraTovaUpgrade3.2.10.7z");
    QVERIFY(sevenZipFolder(source(), archive));
    QVERIFY(!damaged || QFile::resize(archive, QFileInfo(archive).size() / 2));
    QVERIFY(writeFile(inst() + QStringLiteral("/ut/.left/over.txt"), "from an earlier try"));
    QVERIFY(writeFile(inst() + QStringLiteral("/ut/Tova.exe"), "from an earlier try"));
    // The leftovers are taken out of the expected map but "ut" is not, so the folder has to be
    // emptied and kept, even when there is no tool to run.
    auto expected = snapshot(inst());
    for (const QString &leftover : {"ut/.left", "ut/.left/over.txt", "ut/Tova.exe"})
        expected.remove(leftover);

    QVERIFY(!PackageInstaller().installUpgrade(QFileInfo(archive).fileName()));
    QCOMPARE(snapshot(inst()), expected);
    QVERIFY(!QFileInfo::exists(archive));
}

void TestPackageInstaller::sevenZipMoveFailingHalfWayPutsEverythingBack()
{
    writeBlockedPackage();
    QVERIFY(m_sandbox->install7Zip());
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.7z");
    QVERIFY(sevenZipFolder(source(), m_sandbox->temp() + QLatin1Char('/') + name));
    // "ut" did not exist before; unpacking creates it, and the rollback leaves it empty. All else
    // must be as it was.
    auto expected = snapshot(inst());
    expected.insert(QStringLiteral("ut"), "folder");

    QVERIFY(!PackageInstaller().installUpgrade(name));
    QCOMPARE(snapshot(inst()), expected);
}

// 7-Zip waiting for an answer that nobody sees: a stand-in unpacks a client, then hangs. It is
// ended when the limit passes and nothing of what it unpacked is installed; without the limit
// it would end well after a while and its client would be installed.
void TestPackageInstaller::sevenZipThatHangsIsEndedAndFails()
{
    writeInstallation();
    // The script unpacks into "ut" relative to its working folder, which must therefore be the
    // installation. With exec, sleep takes the shell's place, so ending the one process ends the
    // waiting too, with no child left over.
    QVERIFY(writeFile(inst() + QStringLiteral("/7z.exe"),
                      "#!/bin/sh\nmkdir -p ut && echo unpacked > ut/Tova.exe && exec sleep 20\n",
                      programMode));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.7z");
    QVERIFY(writeFile(m_sandbox->temp() + QLatin1Char('/') + name, "any archive"));
    auto expected = snapshot(inst());
    expected.insert(QStringLiteral("ut"), "folder");

    PackageInstaller installer;
    // Two seconds are plenty for the script to write its client and far less than the 20 it then
    // sleeps, so the limit is what ends it.
    installer.setExtractionLimit(std::chrono::seconds(2));
    QVERIFY(!installer.installUpgrade(name));
    QCOMPARE(snapshot(inst()), expected);
}

// A warning still gives a complete unpacking and is installed; the other two statuses fail the
// package although the wrapper has unpacked every file.
void TestPackageInstaller::sevenZipExitStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("installed");
    QTest::newRow("1: warnings only") << 1 << true;
    QTest::newRow("2: fatal error") << 2 << false;
    QTest::newRow("255: stopped by the user") << 255 << false;
}

// The real 7-Zip extracts; a wrapper in its place reports the status under test.
void TestPackageInstaller::sevenZipExitStatus()
{
    QFETCH(int, status);
    QFETCH(bool, installed);
    writeInstallation();
    // If the real 7-Zip fails, the wrapper reports 3, which is none of the statuses under test, so
    // that failure cannot pass for a mere warning.
    QVERIFY(writeFile(inst() + QStringLiteral("/7z.exe"),
                      "#!/bin/sh\n7zz \"$@\" > /dev/null || exit 3\nexit "
                          + QByteArray::number(status) + "\n",
                      programMode));
    QVERIFY(writeFile(source() + QStringLiteral("/Tova.exe"), "new client", programMode));
    const QString name = QStringLiteral("OrraTovaUpgrade3.2.10.7z");
    QVERIFY(sevenZipFolder(source(), package(name)));
    const auto before = snapshot(inst());

    QCOMPARE(PackageInstaller().installUpgrade(name), installed);
    // Tova.exe must be the package's when the status counts as success and the old one otherwise.
    QCOMPARE(snapshot(inst()).value("Tova.exe"),
             (installed ? snapshot(source()) : before).value("Tova.exe"));
}

// On Windows an installer is a program; here a script stands in and notes that it ran.
void TestPackageInstaller::installerIsOpened()
{
    const QString name = QStringLiteral("OrraTovaSetUp 3.2.10.exe");
    const QString record = m_sandbox->root() + QStringLiteral("/installer-ran");
    // The script notes its own path and its number of arguments. The blank in the name would show
    // in both if the path were split. It writes to a .part file and renames it, so the record
    // appears only once it is complete.
    QVERIFY(writeFile(m_sandbox->temp() + QLatin1Char('/') + name,
                      "#!/bin/sh\necho \"$0|$#\" > '" + record.toUtf8() + ".part'\n"
                      "mv '" + record.toUtf8() + ".part' '" + record.toUtf8() + "'\n",
                      programMode));

    PackageInstaller().runInstaller(name);
    // The installer may still be running when runInstaller() returns, so its record is waited for,
    // up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), (m_sandbox->temp() + QLatin1Char('/') + name + "|0\n").toUtf8());
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestPackageInstaller)
#include "tst_packageinstaller.moc"
