/*
 * Checks the settings file on three levels: the escaped text of one value, the placing of a line
 * in existing content, and the file on disk. escapedValue() is compared with Qt's own output,
 * withValue() with the expected bytes, and write() with what QSettings reads back. init() gives
 * every test and data row an empty temporary folder, and path() names files in it.
 */
#include "sharedsettingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

// The settings file shared with the client, which reads it one byte per character: what the
// launcher writes must read back as meant there and in Qt's own reader, and the client's lines
// must stay as they were.
class TestSharedSettingsFile final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void asciiValuesAsQtWritesThem_data();
    void asciiValuesAsQtWritesThem();
    void latin1ReaderReadsBackWhatWasMeant_data();
    void latin1ReaderReadsBackWhatWasMeant();
    void changesOnlyItsOwnLine_data();
    void changesOnlyItsOwnLine();
    void createsFileAndFolder();
    void readerSeesEveryRewrite();

private:
    QString path(const QString &name) const { return m_folder->filePath(name); }
    QByteArray contentOf(const QString &name) const;
    void writeFile(const QString &name, const QByteArray &content) const;

    std::unique_ptr<QTemporaryDir> m_folder;
};

void TestSharedSettingsFile::init()
{
    // Replacing the pointer also deletes the previous folder with its files.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

QByteArray TestSharedSettingsFile::contentOf(const QString &name) const
{
    QFile file(path(name));
    // A file that cannot be opened looks like an empty one here, so callers must check the content
    // they expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestSharedSettingsFile::writeFile(const QString &name, const QByteArray &content) const
{
    QFile file(path(name));
    // A failing QVERIFY returns only from this helper: the test is marked as failed, but the
    // caller goes on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The destructor closes the file on return, so the caller can read the content at once.
    file.write(content);
}

void TestSharedSettingsFile::asciiValuesAsQtWritesThem_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("version") << "2.21.038";
    QTest::newRow("empty") << "";
    // Without quotes, Qt's reader would split this into a list of two strings.
    QTest::newRow("comma") << "a,b";
    QTest::newRow("semicolon") << "a;b";
    QTest::newRow("equals sign") << "a=b";
    // Blanks at either end survive only inside quotes.
    QTest::newRow("leading blank") << " x";
    QTest::newRow("trailing blank") << "x ";
    // A raw line end would cut the value in two, so line ends must become escapes.
    QTest::newRow("tab, line ends") << "\tx\r\ny";
    QTest::newRow("quote and backslashes") << "a\"b\\c\\";
    // Qt doubles a leading @, because a single one marks an encoded type.
    QTest::newRow("leading @") << "@Variant(x)";
    // The literal is split so that the compiler does not take 12b into the escape. The settings
    // reader has the same problem, so these digits are escaped as well, up to the g:
    // \x1\x31\x32\x62g.
    QTest::newRow("hexadecimal digits after a control character") << "\x01" "12bg";
    QString printable;
    // Runs from the blank at 0x20 to DEL at 0x7F, 96 characters in one value.
    for (char16_t unit = 0x20; unit < 0x80; ++unit)
        printable += QChar(unit);
    QTest::newRow("printable ASCII and DEL") << printable;
}

// Where Qt's own output is ASCII, the same bytes.
void TestSharedSettingsFile::asciiValuesAsQtWritesThem()
{
    QFETCH(QString, value);
    // The temporary QSettings is destroyed at the end of the statement, which writes the file
    // before it is read.
    QSettings(path("qt.ini"), QSettings::IniFormat).setValue("key", value);
    const QList<QByteArray> lines = contentOf("qt.ini").split('\n');
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const QByteArray &l) { return l.startsWith("key="); });
    QVERIFY(line != lines.end());
    // Skips the four characters of key= and compares the rest byte for byte.
    QCOMPARE(SharedSettingsFile::escapedValue(value), line->mid(4));
}

void TestSharedSettingsFile::latin1ReaderReadsBackWhatWasMeant_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("accented") << QStringLiteral("caf\u00e9");
    QTest::newRow("Chinese") << QStringLiteral("\u674e\u660e@tova.example");
    // A, b and 1 are all hexadecimal digits, so written plainly after the escape they would be
    // read as part of it.
    QTest::newRow("hexadecimal digit after an escape") << QStringLiteral("\u00e9Ab1");
    // Needs quotes for the outer blanks and the comma, and escapes for the characters within them.
    QTest::newRow("quoted, with a comma") << QStringLiteral(" \u674e, \u738b ");
    QTest::newRow("leading @") << QStringLiteral("@\u6d4b");
    // Stored as the surrogates D83D and DE00, which must come back as two units in this order.
    QTest::newRow("outside 16 bits") << QStringLiteral("\U0001F600 ok");
    // These would fit in one byte each, but Qt's reader and the client would read such a byte
    // differently, so they are escaped too.
    QTest::newRow("Latin-1 upper half") << QStringLiteral("\u00a0\u00ff\u0080");
    // The zero must neither end the value nor swallow the digit 0 after it.
    QTest::newRow("zero") << QString(QChar(0)) + "0";
}

// The client takes each byte as a character and then undoes the format's escapes, as Qt's
// reader does with the same characters: so the bytes read as Latin-1, handed to Qt's reader,
// must give the value again. Qt's reader of the launcher and the crash reporter reads the
// file itself.
void TestSharedSettingsFile::latin1ReaderReadsBackWhatWasMeant()
{
    QFETCH(QString, value);
    QVERIFY(SharedSettingsFile::write(path("OrraTova"), "nick", value));
    const QByteArray written = contentOf("OrraTova");
    // Pure ASCII reads the same as Latin-1 and as UTF-8. The cast matters where char is signed: a
    // byte from 0x80 up would be negative and pass the comparison.
    QVERIFY2(std::all_of(written.begin(), written.end(), [](char c) { return uchar(c) < 0x80; }),
             written.constData());

    // Stands for the client's view: every byte becomes one character, saved as UTF-8 so that Qt's
    // reader sees just those characters.
    writeFile("as-latin1.ini", QString::fromLatin1(written).toUtf8());
    QCOMPARE(QSettings(path("as-latin1.ini"), QSettings::IniFormat).value("nick").toString(),
             value);
    QCOMPARE(QSettings(path("OrraTova"), QSettings::IniFormat).value("nick").toString(), value);
}

void TestSharedSettingsFile::changesOnlyItsOwnLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after"); // with lastversion set to 2.21.038

    QTest::newRow("empty") << QByteArray() << QByteArray("[General]\nlastversion=2.21.038\n");
    // The new line goes after the section's last key and before the blank line; the comment and
    // the escaped nick stay byte for byte.
    QTest::newRow("client's file: added at the end of [General]")
        << QByteArray("; the client's\n[General]\nlast_lang=zh_cn\nnick=\\x6d4b\\x8bd5\n\n"
                      "[accounts]\nlast=li\n")
        << QByteArray("; the client's\n[General]\nlast_lang=zh_cn\nnick=\\x6d4b\\x8bd5\n"
                      "lastversion=2.21.038\n\n[accounts]\nlast=li\n");
    QTest::newRow("replaced where it is")
        << QByteArray("[General]\nlastversion=2.20.001\nlast_lang=zh_tw\n")
        << QByteArray("[General]\nlastversion=2.21.038\nlast_lang=zh_tw\n");
    // The first occurrence is rewritten without its blanks and the later one removed, so one value
    // remains.
    QTest::newRow("blanks around =, duplicates dropped")
        << QByteArray("[General]\n  lastversion = 1\na=1\nlastversion=2\n")
        << QByteArray("[General]\nlastversion=2.21.038\na=1\n");
    // The key must match in full and within [General]: neither lastversion2 nor the line under
    // [other] is touched.
    QTest::newRow("same key in another section, longer key")
        << QByteArray("[General]\nlastversion2=x\n[other]\nlastversion=old\n")
        << QByteArray("[General]\nlastversion2=x\nlastversion=2.21.038\n[other]\n"
                      "lastversion=old\n");
    // The section is put in front, with a blank line to separate it from the existing one.
    QTest::newRow("no [General]")
        << QByteArray("[accounts]\nx=1\n")
        << QByteArray("[General]\nlastversion=2.21.038\n\n[accounts]\nx=1\n");
    // Keys above the first header belong to [General], so the line is replaced where it is and no
    // header is added.
    QTest::newRow("top-level key without header")
        << QByteArray("lastversion=old\n[accounts]\n")
        << QByteArray("lastversion=2.21.038\n[accounts]\n");
    // Both sections count as [General]. The key is looked for in the second too before a line
    // would be added to the first.
    QTest::newRow("second [General]")
        << QByteArray("[General]\na=1\n[x]\ny=2\n[General]\nlastversion=old\n")
        << QByteArray("[General]\na=1\n[x]\ny=2\n[General]\nlastversion=2.21.038\n");
    // The added line takes the CR LF of the lines around it.
    QTest::newRow("CR LF kept")
        << QByteArray("[General]\r\nlast_lang=en\r\n\r\n[x]\r\ny=1\r\n")
        << QByteArray("[General]\r\nlast_lang=en\r\nlastversion=2.21.038\r\n\r\n[x]\r\ny=1\r\n");
    // The missing line end is added first, or the new key would become part of the last_lang
    // value.
    QTest::newRow("no line end at the end")
        << QByteArray("[General]\nlast_lang=en")
        << QByteArray("[General]\nlast_lang=en\nlastversion=2.21.038\n");
    // A single backslash at the end continues the value, so last_lang=b is part of the old value
    // and goes with it.
    QTest::newRow("continued line replaced whole")
        << QByteArray("[General]\nlastversion=a\\\nlast_lang=b\nc=1\n")
        << QByteArray("[General]\nlastversion=2.21.038\nc=1\n");
    // Two backslashes are one escaped backslash, so the value ends there and last_lang is a key of
    // its own.
    QTest::newRow("escaped backslash does not continue")
        << QByteArray("[General]\nlastversion=a\\\\\nlast_lang=b\n")
        << QByteArray("[General]\nlastversion=2.21.038\nlast_lang=b\n");
    // Here the line that looks like the key is the rest of note, so it stays and a new line
    // follows it.
    QTest::newRow("continuation of another key is its value")
        << QByteArray("[General]\nnote=a\\\nlastversion=b\n")
        << QByteArray("[General]\nnote=a\\\nlastversion=b\nlastversion=2.21.038\n");
}

void TestSharedSettingsFile::changesOnlyItsOwnLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QCOMPARE(SharedSettingsFile::withValue(before, "lastversion", "2.21.038"), after);
}

void TestSharedSettingsFile::createsFileAndFolder()
{
    // Neither home nor tova exists yet; the first write must create both.
    const QString settings = path("home/tova/OrraTova");
    QVERIFY(SharedSettingsFile::write(settings, "lastversion", "2.21.038"));
    // The second write must keep the key written by the first.
    QVERIFY(SharedSettingsFile::write(settings, "last_lang", "zh_cn"));
    const QSettings read(settings, QSettings::IniFormat);
    QCOMPARE(read.value("lastversion").toString(), QString("2.21.038"));
    QCOMPARE(read.value("last_lang").toString(), QString("zh_cn"));
    QVERIFY(!QFile::exists(settings + ".lock"));
}

// Qt's reader keeps a file it has read while its size and time of change stay the same; values
// of one length written in quick succession must each be read. In memory (/dev/shm) a write
// takes far less than the millisecond that those times tell apart.
void TestSharedSettingsFile::readerSeesEveryRewrite()
{
    const QString shm = QStringLiteral("/dev/shm");
    // Without a writable /dev/shm the template is empty and Qt picks a folder in the system's
    // temporary location.
    QTemporaryDir folder(QFileInfo(shm).isWritable() ? shm + "/tova-XXXXXX" : QString());
    QVERIFY(folder.isValid());
    const QString settings = folder.filePath("OrraTova");
    for (int i = 0; i < 100; ++i) {
        // The values 1000 to 1099 all have four digits, so the file's size never gives a rewrite
        // away.
        const QString value = QString::number(1000 + i);
        QVERIFY(SharedSettingsFile::write(settings, "lastversion", value));
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value("lastversion").toString(), value);
    }
}

QTEST_GUILESS_MAIN(TestSharedSettingsFile)
#include "tst_sharedsettingsfile.moc"
