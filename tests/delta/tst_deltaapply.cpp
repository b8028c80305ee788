/*
 * Builds a small installed release and its successor on disk, writes a delta between them and
 * checks what Delta::apply() makes of it. The results go to a staging folder inside the
 * installation, and snapshots taken before and after show that the installed files themselves stay
 * as they were. Qt runs init() before each test function and each data row, so that damage done by
 * one row never reaches the next. Further tests cover files the delta must leave to the desk, and
 * paths that neither the writer nor the reader may accept.
 */
#include "deltaapplier.h"
#include "deltafile.h"
#include "deltawriter.h"
#include "filecontent.h"
#include "packagefixture.h"
#include "randombytes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>

using namespace PackageFixture;

namespace {

// Passed as the byte limit where a test is not about disk space.
constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

// Changes a few bytes in the middle of data and adds some at its end, as a rebuilt program does.
QByteArray rebuilt(QByteArray data, quint32 seed)
{
    // The 40 bytes are replaced by as many, so nothing after them shifts. 200000 bytes become
    // 201000, with the change at offset 66666. The function uses seed and seed + 1, so callers
    // should keep their seeds at least two apart.
    data.replace(data.size() / 3, 40, randomBytes(40, seed));
    return data + randomBytes(1000, seed + 1);
}

// Writes the trailing checksum again, so that a change inside reaches the checks behind it.
bool reseal(const QString &path)
{
    // The checksum is the last digestSize bytes of the file and covers everything before them. The
    // file must therefore be at least that long.
    QByteArray data = fileContent(path);
    const qsizetype body = data.size() - Delta::digestSize;
    data.replace(body, Delta::digestSize,
                 QCryptographicHash::hash(data.left(body), QCryptographicHash::Sha256));
    return writeFileContent(path, data);
}

// Fails for an offset outside the file, including the -1 of an indexOf() that found nothing, so a
// row cannot go on with an undamaged file. XOR with a nonzero value is sure to change the byte.
bool flipByte(const QString &path, qint64 at)
{
    QByteArray data = fileContent(path);
    if (at < 0 || at >= data.size())
        return false;
    data[at] = char(data[at] ^ 0x5a);
    return writeFileContent(path, data);
}

} // namespace

// Applies a delta between two small releases, and damages each part of the way in turn.
class TestDeltaApply final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void buildsTheNextRelease();
    void faultsLeaveTheInstallationAlone_data();
    void faultsLeaveTheInstallationAlone();
    void leavesAFolderInUseAlone();
    void deskFilesAreLeftAlone_data();
    void deskFilesAreLeftAlone();
    void pathsOutsideTheFolder_data();
    void pathsOutsideTheFolder();

private:
    QString folder(const QString &name) const { return m_root->path() + '/' + name; }
    QString delta() const { return folder(QStringLiteral("release.delta")); }
    // Lies inside the installation, so a snapshot of the installation taken after a successful
    // apply() includes it.
    QString staging() const { return folder(QStringLiteral("install/.staging")); }
    Delta::Entry entry(const QString &path) const;

    // Replaced by init(); the old folder is deleted from disk along with its QTemporaryDir.
    std::unique_ptr<QTemporaryDir> m_root;
};

void TestDeltaApply::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    const QByteArray program = randomBytes(200000, 1);
    const QByteArray library = randomBytes(300000, 2);
    // The installation is release 1; "to" is release 2.
    QVERIFY(writeFile(folder("install/Tova.exe"), program, programMode));
    QVERIFY(writeFile(folder("install/lib/core.dll"), library));
    QVERIFY(writeFile(folder("install/gone.txt"), "left behind"));
    // Neither in "to" nor named in the delta: staging receives only what the delta brings, so an
    // unchanged file must not turn up there.
    QVERIFY(writeFile(folder("install/same.txt"), "unchanged"));
    QVERIFY(writeFile(folder("to/Tova.exe"), rebuilt(program, 3), programMode));
    QVERIFY(writeFile(folder("to/lib/core.dll"), rebuilt(library, 5)));
    QVERIFY(writeFile(folder("to/lib/new.dll"), randomBytes(5000, 7), programMode));
    QVERIFY(writeFile(folder("to/empty.txt"), QByteArray()));

    // The writer is used in a fixed order: open, add the entries, finish. Together the entries
    // cover a patch, a whole file, an empty file and a removal.
    Delta::Writer writer;
    QVERIFY(writer.open(delta(), "1.0.0", "1.0.1"));
    for (const char *path : {"Tova.exe", "lib/core.dll"})
        QVERIFY2(writer.addPatch(path, folder("install/") + path, folder("to/") + path),
                 qPrintable(writer.error()));
    QVERIFY(writer.addWhole("lib/new.dll", folder("to/lib/new.dll")));
    QVERIFY(writer.addWhole("empty.txt", folder("to/empty.txt")));
    QVERIFY(writer.addRemoved("gone.txt"));
    QVERIFY2(writer.finish(), qPrintable(writer.error()));
    // Once finish() has succeeded, no partial file may remain beside the delta.
    QVERIFY(!QFile::exists(delta() + ".part"));
}

// Reads the delta afresh on each call, so it has to be called while the delta is still intact. A
// path that is not found gives a default-constructed entry.
Delta::Entry TestDeltaApply::entry(const QString &path) const
{
    QString error;
    for (const Delta::Entry &each : Delta::read(delta(), &error).entries) {
        if (each.path == path)
            return each;
    }
    return {};
}

void TestDeltaApply::buildsTheNextRelease()
{
    const auto installed = snapshot(folder("install"));
    const Delta::Applied applied = Delta::apply(delta(), folder("install"), staging(), noLimit);
    QVERIFY2(applied.ok(), qPrintable(applied.error));
    // A removal is only reported: gone.txt must still be in the installation, as the comparison of
    // snapshots below requires.
    QCOMPARE(applied.removed, QStringList{"gone.txt"});
    QCOMPARE(snapshot(staging()), snapshot(folder("to")));
    auto afterwards = snapshot(folder("install"));
    // Drops the staging folder and its contents from the snapshot, leaving just the files that
    // were there before.
    afterwards.removeIf([](auto entry) { return entry.key().startsWith(".staging"); });
    QCOMPARE(afterwards, installed);
    // The patches are small: the release's bytes come from the installed files.
    QVERIFY(QFileInfo(delta()).size() < 20000);
}

// Each row carries a function that does the damage, since Qt collects the rows before init() has
// made the files for them. The error column holds a part of the expected message, not all of it.
void TestDeltaApply::faultsLeaveTheInstallationAlone_data()
{
    QTest::addColumn<std::function<bool(TestDeltaApply &)>>("damage");
    QTest::addColumn<qint64>("byteLimit");
    QTest::addColumn<QString>("error");
    using Damage = std::function<bool(TestDeltaApply &)>;
    // The lambda is wrapped in Damage because the type of a value put into a row must be exactly
    // that of its column.
    QTest::newRow("no delta") << Damage([](TestDeltaApply &t) {
        return QFile::remove(t.delta());
    }) << noLimit << "the delta cannot be read";
    QTest::newRow("truncated") << Damage([](TestDeltaApply &t) {
        return QFile::resize(t.delta(), QFileInfo(t.delta()).size() / 2);
    }) << noLimit << "the delta is truncated";
    QTest::newRow("truncated to its first bytes") << Damage([](TestDeltaApply &t) {
        return QFile::resize(t.delta(), 6);
    }) << noLimit << "the delta is truncated";
    QTest::newRow("bytes appended") << Damage([](TestDeltaApply &t) {
        QFile file(t.delta());
        return file.open(QIODevice::Append) && file.write("more") == 4;
    }) << noLimit << "the delta is damaged: ";
    // Not resealed, so the checksum itself has to catch the change.
    QTest::newRow("a byte changed") << Damage([](TestDeltaApply &t) {
        return flipByte(t.delta(), t.entry("lib/core.dll").payloadOffset + 100);
    }) << noLimit << "the delta is damaged: its checksum does not match";
    // Resealed, so the checksum matches and the fault shows only when the patch is used; the
    // message then has to name the file.
    QTest::newRow("patch data damaged behind a good checksum") << Damage([](TestDeltaApply &t) {
        const Delta::Entry patch = t.entry("lib/core.dll");
        return flipByte(t.delta(), patch.payloadOffset + patch.payloadSize / 2)
               && reseal(t.delta());
    }) << noLimit << "lib/core.dll";
    // Changes the recorded hash and leaves the payload alone, so the file is produced correctly
    // but no longer matches its entry.
    QTest::newRow("result hash differs") << Damage([](TestDeltaApply &t) {
        const QByteArray recorded = t.entry("lib/new.dll").resultSha256;
        return flipByte(t.delta(), fileContent(t.delta()).indexOf(recorded)) && reseal(t.delta());
    }) << noLimit << "the result lib/new.dll does not match its SHA-256";
    // Both names are eight bytes long, so the lengths and offsets in the delta stay right.
    // TOVA.EXE differs from the patched Tova.exe only in case, which must count as the same file.
    QTest::newRow("a file named twice") << Damage([](TestDeltaApply &t) {
        QByteArray data = fileContent(t.delta());
        data.replace(data.indexOf("gone.txt"), 8, "TOVA.EXE");
        return writeFileContent(t.delta(), data) && reseal(t.delta());
    }) << noLimit << "the delta names a file twice: TOVA.EXE";
    // Here the delta is intact and the patch's starting file is wrong.
    QTest::newRow("installed file differs") << Damage([](TestDeltaApply &t) {
        return flipByte(t.folder("install/lib/core.dll"), 7);
    }) << noLimit << "the installed file lib/core.dll differs from the one the delta starts from";
    QTest::newRow("installed file missing") << Damage([](TestDeltaApply &t) {
        return QFile::remove(t.folder("install/Tova.exe"));
    }) << noLimit << "the installed file Tova.exe is missing";
    // The results are 201000, 301000, 5000 and 0 bytes, 507000 together. Each would fit under
    // 400000 alone, so it is their sum that must be held against the limit.
    QTest::newRow("results larger than the disk allows")
        << Damage([](TestDeltaApply &) { return true; }) << qint64(400000)
        << "do not fit on the disk";
}

// Each fault ends in a failure that says what went wrong, an installation folder as it was
// and no staging folder.
void TestDeltaApply::faultsLeaveTheInstallationAlone()
{
    QFETCH(std::function<bool(TestDeltaApply &)>, damage);
    QFETCH(qint64, byteLimit);
    QFETCH(QString, error);
    QVERIFY(damage(*this));
    // Taken after the damage, because some rows change the installation themselves; what counts is
    // that apply() adds nothing to that.
    const auto installed = snapshot(folder("install"));
    const Delta::Applied applied = Delta::apply(delta(), folder("install"), staging(), byteLimit);
    QVERIFY(!applied.ok());
    QVERIFY2(applied.error.contains(error), qPrintable(applied.error));
    QVERIFY(applied.removed.isEmpty());
    QVERIFY(!QFileInfo::exists(staging()));
    QCOMPARE(snapshot(folder("install")), installed);
}

// A staging folder that holds anything, such as the installation itself named by mistake, is
// neither written nor removed.
void TestDeltaApply::leavesAFolderInUseAlone()
{
    const auto installed = snapshot(folder("install"));
    const Delta::Applied applied = Delta::apply(delta(), folder("install"), folder("install"),
                                                noLimit);
    QCOMPARE(applied.error, "the staging folder " + folder("install") + " is not empty");
    QCOMPARE(snapshot(folder("install")), installed);
}

void TestDeltaApply::deskFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("patched from the build machine's copy") << "patch";
    QTest::newRow("brought whole") << "whole";
    QTest::newRow("removed") << "removed";
}

// A delta made from releases that carried deployment.ini: the desk's own copy (which differs
// from the one the patch starts from) is neither the delta's to check, to replace nor to remove.
void TestDeltaApply::deskFilesAreLeftAlone()
{
    QFETCH(QString, change);
    QVERIFY(writeFile(folder("install/deployment.ini"), "the desk's server and key"));
    // Differs from the installed copy on purpose: for an ordinary file, such a patch is refused
    // because the installed file is not the one it starts from.
    QVERIFY(writeFile(folder("build/deployment.ini"), "the build machine's settings"));
    QVERIFY(writeFile(folder("to/deployment.ini"), "the build machine's new settings"));
    const QString deskDelta = folder("desk.delta");
    Delta::Writer writer;
    QVERIFY(writer.open(deskDelta, "1.0.0", "1.0.1"));
    // An ordinary entry beside the special one, to show that the rest of the delta is still
    // applied.
    QVERIFY(writer.addWhole("lib/new.dll", folder("to/lib/new.dll")));
    // The whole-file row spells the name with a capital D, so the exemption has to hold whatever
    // the case.
    if (change == QLatin1String("patch"))
        QVERIFY(writer.addPatch("deployment.ini", folder("build/deployment.ini"),
                                folder("to/deployment.ini")));
    else if (change == QLatin1String("whole"))
        QVERIFY(writer.addWhole("Deployment.ini", folder("to/deployment.ini")));
    else
        QVERIFY(writer.addRemoved("deployment.ini"));
    QVERIFY2(writer.finish(), qPrintable(writer.error()));

    const Delta::Applied applied = Delta::apply(deskDelta, folder("install"), staging(), noLimit);
    QVERIFY2(applied.ok(), qPrintable(applied.error));
    QVERIFY(applied.removed.isEmpty());
    // The snapshot lists folders as well as files; deployment.ini must be absent in all three
    // rows.
    QCOMPARE(snapshot(staging()).keys(), QStringList({"lib", "lib/new.dll"}));
}

// The rules follow Windows file names as well as plain path safety, and they apply to each segment
// of the path.
void TestDeltaApply::pathsOutsideTheFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "Tova.exe" << true;
    QTest::newRow("below a folder") << "lib/plugins/core.dll" << true;
    // Two dots are refused only as a whole segment, not as the start of a longer name.
    QTest::newRow("dots inside a name") << "lib/..core.dll" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent") << "../outside" << false;
    // Refused although it would end up inside the folder again: no parent segment is accepted,
    // wherever it leads.
    QTest::newRow("climbs back") << "lib/../Tova.exe" << false;
    QTest::newRow("current folder") << "./Tova.exe" << false;
    QTest::newRow("dots and blanks") << "lib/. ./x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("drive") << "C:/Windows/x.dll" << false;
    QTest::newRow("alternate stream") << "Tova.exe:stream" << false;
    QTest::newRow("backslash") << "lib\\..\\..\\x" << false;
    QTest::newRow("empty segment") << "lib//x" << false;
    QTest::newRow("trailing separator") << "lib/" << false;
    QTest::newRow("control character") << "lib/a\nb" << false;
    // Windows takes a device name for the device even with an extension or in another folder. The
    // last row shows that a name merely starting with one is fine.
    QTest::newRow("device") << "lib/aux.txt" << false;
    QTest::newRow("device folder") << "prn/x" << false;
    // Windows drops trailing dots and blanks, so such a name would reach a different file from the
    // one that was checked.
    QTest::newRow("trailing dot") << "Tova.exe." << false;
    QTest::newRow("trailing blank") << "lib /x" << false;
    QTest::newRow("reserved character") << "lib/a|b" << false;
    QTest::newRow("name with a device inside") << "lib/auxiliary.dll" << true;
}

// The writer refuses such a path, and a delta that carries one anyway is refused whole.
void TestDeltaApply::pathsOutsideTheFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(Delta::isSafePath(path), safe);
    Delta::Writer writer;
    QVERIFY(writer.open(folder("other.delta"), "1.0.0", "1.0.1"));
    QCOMPARE(writer.addRemoved(path), safe);
    // Safe paths have nothing to be refused, and an empty path has no harmless name of equal
    // length to stand in for it.
    if (safe || path.isEmpty())
        return;
    // Put the path in by hand, over a harmless name of the same length.
    QString error;
    // Counted in UTF-8 bytes, the form written into the file, so that the swap moves nothing:
    // "../outside" takes the place of ten letters a. The writer must still be usable after
    // refusing the path above.
    const QByteArray harmless(path.toUtf8().size(), 'a');
    QVERIFY(writer.addRemoved(QString::fromUtf8(harmless)));
    QVERIFY(writer.finish());
    QByteArray data = fileContent(folder("other.delta"));
    data.replace(data.lastIndexOf(harmless), harmless.size(), path.toUtf8());
    // Without a new checksum the delta would be refused as damaged before its paths were looked
    // at.
    QVERIFY(writeFileContent(folder("other.delta"), data) && reseal(folder("other.delta")));
    QVERIFY(Delta::read(folder("other.delta"), &error).entries.isEmpty());
    QCOMPARE(error, "the delta names a file outside the installation: " + path);
}

QTEST_GUILESS_MAIN(TestDeltaApply)
#include "tst_deltaapply.moc"
