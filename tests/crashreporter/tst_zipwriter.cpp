/*
 * Writes files to disk, packs them with ZipWriter and checks what a separate reader finds in the
 * archive. Each data row goes from byte arrays to files, through the writer into one archive, and
 * back through ZipReadBack, whose names, sizes and digests must match the files. The tests share
 * one temporary folder that lives as long as the test object.
 */
#include "filecontent.h"
#include "randombytes.h"
#include "zipreadback.h"
#include "zipwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Archives written by ZipWriter, read back by Python's zipfile.
class TestZipWriter final : public QObject
{
    Q_OBJECT

private slots:
    void readsBackByteEqual_data();
    void readsBackByteEqual();
    void missingFileFails();

private:
    QTemporaryDir m_folder;
};

void TestZipWriter::readsBackByteEqual_data()
{
    QTest::addColumn<QList<QByteArray>>("contents");
    QTest::addColumn<qint64>("sparseSize"); // > 0: one more file of this size, mostly a hole
    const QByteArray text = QByteArray("0001 tova: something happened\r\n").repeated(5000);
    QTest::newRow("text, random bytes, an empty file")
        << QList<QByteArray>{text, randomBytes(700 * 1024, 7), QByteArray()} << qint64(0);
    QTest::newRow("no file") << QList<QByteArray>{} << qint64(0);
    // Past 4 GiB the sizes take their 64-bit form; the hole costs no disk and deflates fast.
    QTest::newRow("a file past 4 GiB")
        << QList<QByteArray>{QByteArray("log")} << (qint64(1) << 32) + 4097;
}

void TestZipWriter::readsBackByteEqual()
{
    QFETCH(QList<QByteArray>, contents);
    QFETCH(qint64, sparseSize);
    QStringList files;
    for (int index = 0; index < contents.size(); ++index) {
        files << m_folder.filePath(QStringLiteral("file%1.bin").arg(index));
        QVERIFY(writeFileContent(files.last(), contents[index]));
    }
    if (sparseSize > 0) {
        // The file ends up exactly sparseSize bytes long: for 4294971393 the hole runs from byte 4
        // up to 4294971389, and "tail" fills the last four bytes. It goes first in the list, so
        // that another member has to follow it.
        files.prepend(m_folder.filePath("huge.dmp"));
        QFile huge(files.first());
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.write("head") == 4);
        QVERIFY(huge.resize(sparseSize - 4) && huge.seek(sparseSize - 4));
        QVERIFY(huge.write("tail") == 4);
    }
    const QString archivePath = m_folder.filePath("archive.zip");
    QFile archive(archivePath);
    QVERIFY(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ZipWriter writer(archive);
    for (const QString &file : std::as_const(files))
        QVERIFY(writer.addFile(file));
    QVERIFY(writer.finish());
    // Closing writes out what QFile still buffers; the Python process could otherwise see an
    // incomplete archive.
    archive.close();

    ZipReadBack zip;
    QVERIFY2(zip.read(archivePath), qPrintable(zip.errorString()));
    const QList<ZipReadBack::Member> members = zip.members();
    // Compared before the loop, which indexes members by the files' positions.
    QCOMPARE(members.size(), files.size());
    for (int index = 0; index < files.size(); ++index) {
        QCOMPARE(members[index].name, QFileInfo(files[index]).fileName());
        QCOMPARE(members[index].size, QFileInfo(files[index]).size());
        QCOMPARE(members[index].sha256, ZipReadBack::fileSha256(files[index]));
        // Required of the random bytes and the empty file too, though deflate cannot shrink them.
        QVERIFY(members[index].deflated);
    }
    for (const QString &file : std::as_const(files))
        QFile::remove(file);
}

void TestZipWriter::missingFileFails()
{
    QFile archive(m_folder.filePath("missing.zip"));
    QVERIFY(archive.open(QIODevice::WriteOnly));
    ZipWriter writer(archive);
    // The archive itself is open for writing, so what has to fail here is the absent input.
    QVERIFY(!writer.addFile(m_folder.filePath("no such file")));
}

QTEST_GUILESS_MAIN(TestZipWriter)
#include "tst_zipwriter.moc"
