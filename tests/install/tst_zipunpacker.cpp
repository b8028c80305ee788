/*
 * Checks which entry names the unpacker accepts, what it writes to disk and when it reports
 * failure. The tests build small archives in a sandbox that init() renews for each test and data
 * row. unzipPackage() is called where the log message and the overall result matter,
 * extractZipEntries() where a damaged entry or the byte limit is the point. The name check is a
 * plain function of the text and needs no archive.
 */
#include "packagefixture.h"
#include "sandbox.h"
#include "install/zipunpacker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <limits>
#include <memory>

using namespace PackageFixture;

namespace {

// For tests in which the byte limit must play no part.
constexpr qint64 noLimit = std::numeric_limits<qint64>::max();

} // namespace

class TestZipUnpacker final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void entryNamesThatLeaveTheTarget_data();
    void entryNamesThatLeaveTheTarget();
    void writesEntriesWithTheirModes();
    void failsWhenNoFileIsWritten();
    void failsOnADamagedEntry();
    void stopsAtTheByteLimit_data();
    void stopsAtTheByteLimit();
    void reportsAMissingArchive();

private:
    // Has no trailing slash; the tests that call extractZipEntries() add one, while unzipPackage()
    // gets the path as it is.
    QString unpackFolder() const { return m_sandbox->temp() + QStringLiteral("/unpacked"); }

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestZipUnpacker::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
}

void TestZipUnpacker::entryNamesThatLeaveTheTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "Tova.exe" << true;
    QTest::newRow("folder entry") << "lib/plugins/" << true;
    // Going down to lib and up again ends at the target itself, never above it, so the name is
    // accepted.
    QTest::newRow("climbs back inside") << "lib/../Tova.exe" << true;
    QTest::newRow("current folder") << "./lib/./core.dll" << true;
    QTest::newRow("parent") << "../outside" << false;
    // The depth runs 1, 0, -1: the second step up leaves the target although the name begins
    // inside it.
    QTest::newRow("climbs past the top") << "lib/../../outside" << false;
    // Same path as the row before, which shows that a backslash counts as a separator on every
    // platform.
    QTest::newRow("backslash parent") << "lib\\..\\..\\outside" << false;
    QTest::newRow("absolute") << "/etc/outside" << false;
    QTest::newRow("absolute with backslash") << "\\outside" << false;
    QTest::newRow("drive") << "C:/outside" << false;
    // Without a slash this still names a drive on Windows, relative to that drive's current
    // folder.
    QTest::newRow("drive-relative") << "c:outside" << false;
    // Windows drops the trailing blank, which turns the second part into a plain parent step.
    QTest::newRow("parent with trailing blank") << "lib/../.. /outside" << false;
    // Names Windows cannot hold: a device, a dropped trailing dot or blank, a reserved
    // character, and a colon, which writes an alternate stream of "ab" in place of the file.
    QTest::newRow("device with extension") << "lib/aux.txt" << false;
    QTest::newRow("device in any case") << "Con" << false;
    // The device name is what remains before the dot once the blank is dropped, here nul.
    QTest::newRow("device before a blank") << "nul .log" << false;
    // A device name is refused as a folder within the path too, not only as the last part.
    QTest::newRow("numbered device") << "lib/COM1/x.dll" << false;
    // Only a whole base name counts: console begins with con but is no device.
    QTest::newRow("device in a longer name") << "console.dll" << true;
    QTest::newRow("trailing dot") << "lib/core." << false;
    QTest::newRow("trailing blank") << "lib /core.dll" << false;
    QTest::newRow("reserved character") << "what?.txt" << false;
    QTest::newRow("angle bracket") << "a<b" << false;
    QTest::newRow("stream") << "ab:c" << false;
    QTest::newRow("control character") << "a\tb" << false;
}

void TestZipUnpacker::entryNamesThatLeaveTheTarget()
{
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(ZipUnpacker::isSafeEntryName(name), safe);
}

void TestZipUnpacker::writesEntriesWithTheirModes()
{
    const QString source = m_sandbox->root() + QStringLiteral("/source");
    QVERIFY(writeFile(source + QStringLiteral("/bin/tool"), "#!/bin/sh\n", programMode));
    QVERIFY(writeFile(source + QStringLiteral("/readme.txt"), "text"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/empty")));
    const QString archive = m_sandbox->temp() + QStringLiteral("/package.zip");
    QVERIFY(zipFolder(source, archive));

    // The test also fails if this message does not arrive, and the line end is part of the text
    // compared.
    QTest::ignoreMessage(QtDebugMsg, "Unzip file Success!\n");
    QVERIFY(ZipUnpacker::unzipPackage(archive, unpackFolder(), noLimit));
    QCOMPARE(snapshot(unpackFolder()), snapshot(source));
    // Checks the mode on the unpacked file itself, independently of what the snapshots record.
    QVERIFY(QFileInfo(unpackFolder() + QStringLiteral("/bin/tool")).isExecutable());
}

// An archive of folders alone creates them and still counts as failed, because success needs at
// least one file written.
void TestZipUnpacker::failsWhenNoFileIsWritten()
{
    const QString source = m_sandbox->root() + QStringLiteral("/source");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/lib/plugins")));
    const QString archive = m_sandbox->temp() + QStringLiteral("/folders.zip");
    QVERIFY(zipFolder(source, archive));

    QTest::ignoreMessage(QtDebugMsg, "Unzip file failed!\n");
    QVERIFY(!ZipUnpacker::unzipPackage(archive, unpackFolder(), noLimit));
    QVERIFY(QFileInfo(unpackFolder() + QStringLiteral("/lib/plugins")).isDir());
}

// A stored entry whose bytes no longer match the recorded checksum must not pass as unpacked.
void TestZipUnpacker::failsOnADamagedEntry()
{
    const QString archive = m_sandbox->temp() + QStringLiteral("/damaged.zip");
    QVERIFY(zipEntries(archive, {{QStringLiteral("Tova.exe"), "original program bytes"}}));
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The entry is stored uncompressed, so its text can be found in the archive. A match at 0 is
    // impossible, since the entry's header comes first.
    const qsizetype at = bytes.indexOf("original");
    QVERIFY(at > 0);
    // One letter changes and the length does not, so sizes and offsets still agree and only the
    // checksum can give the damage away.
    bytes[at] = 'O';
    // Reading moved the position to the end; writing the same number of bytes from 0 replaces the
    // whole content.
    QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    QVERIFY(!ZipUnpacker::extractZipEntries(archive, unpackFolder() + QLatin1Char('/'), noLimit));
}

// A package of a few KiB can unpack to gigabytes: the unpacker stops once the bytes written pass
// what the disk can spare, and the whole unpacking counts as failed.
void TestZipUnpacker::stopsAtTheByteLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("unpacked");
    QTest::newRow("room for both") << qint64(300000) << true;
    // The limit itself is still allowed: 300000 bytes pass with a limit of 300000 and fail with
    // 299999.
    QTest::newRow("exactly enough") << qint64(200000 + 100000) << true;
    QTest::newRow("one byte short") << qint64(200000 + 100000 - 1) << false;
    // The first file alone, at 200000 bytes, is already over this limit.
    QTest::newRow("not even the first") << qint64(1000) << false;
}

void TestZipUnpacker::stopsAtTheByteLimit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, unpacked);
    const QString source = m_sandbox->root() + QStringLiteral("/source");
    QVERIFY(writeFile(source + QStringLiteral("/a.bin"), QByteArray(200000, 'a')));
    QVERIFY(writeFile(source + QStringLiteral("/b.bin"), QByteArray(100000, 'b')));
    const QString archive = m_sandbox->temp() + QStringLiteral("/large.zip");
    QVERIFY(zipFolder(source, archive));
    // Runs of a single byte compress to almost nothing. The archive is smaller than 4096 bytes
    // while its content is 300000, so a limit measured on the archive would not give the expected
    // results.
    QVERIFY(QFileInfo(archive).size() < 4096);
    const QString target = unpackFolder() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(target));

    QCOMPARE(ZipUnpacker::extractZipEntries(archive, target, limit), unpacked);
    qint64 written = 0;
    // QFileInfo reports size 0 for a file that does not exist, so the sum also holds when
    // unpacking stopped early.
    for (const QString &name : {QStringLiteral("a.bin"), QStringLiteral("b.bin")})
        written += QFileInfo(target + name).size();
    // Holds for the failing rows as well: the bytes that would pass the limit must not reach the
    // disk.
    QVERIFY(written <= limit);
}

void TestZipUnpacker::reportsAMissingArchive()
{
    QTest::ignoreMessage(QtDebugMsg, "The source file does not exist!\n");
    QVERIFY(!ZipUnpacker::unzipPackage(m_sandbox->temp() + QStringLiteral("/missing.zip"),
                                       unpackFolder(), noLimit));
    // A missing archive is noticed before the target folder is created.
    QVERIFY(!QFileInfo::exists(unpackFolder()));
}

QTEST_GUILESS_MAIN(TestZipUnpacker)
#include "tst_zipunpacker.moc"
