/*
 * Checks how the client's account file is read: which XML counts as a valid configuration, which
 * code pages it may use, how the stored password is decoded with the jid as key, and where a jid's
 * avatar lies. The parsing tests write a row's bytes to config.xml in the sandbox's temp folder,
 * build an AccountConfig on that path, call load() and compare the getters. Another test reads a
 * file written by a separate Tova.exe process, so both sides of the format are held to each other.
 * The sandbox is entered once, before the first test, and shared by all of them.
 */
#include "sandbox.h"

#include "login/accountconfig.h"
#include "login/xmlcodepage.h"

#include <QProcess>
#include <QtTest>

class TestAccountConfig final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void load_data();
    void load();
    void codePages_data();
    void codePages();
    void codePageNames_data();
    void codePageNames();
    void missingFileIsNotLoaded();
    void readsWhatTheClientWrites();
    void descramble_data();
    void descramble();
    void avatarPath_data();
    void avatarPath();

private:
    Sandbox m_sandbox;
};

void TestAccountConfig::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    m_sandbox.enter();
}

// Wraps account markup in a complete document. Root name and version are parameters because load()
// is strict about both: the rows with TovaConf and 1.00 are refused although they differ only in
// case or in a trailing zero. The markup is inserted without escaping, so a row has to pass
// well-formed elements.
static QByteArray conf(const QByteArray &accounts, const QByteArray &root = "tovaconf",
                       const QByteArray &version = "1.0")
{
    return "<?xml version=\"1.0\"?>\n<" + root + " version=\"" + version + "\">" + accounts
           + "</" + root + ">";
}

void TestAccountConfig::load_data()
{
    QTest::addColumn<QByteArray>("xml");
    // A refused file is expected to leave the defaults behind: empty strings, false and 0. The
    // remember column has no element of its own in the XML; in these rows it is true exactly where
    // a non-empty password comes out.
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<int>("lastStatus");

    // jid "ab": 'x' ^ 'a' = 0x19, 'y' ^ 'b' = 0x1b
    const QByteArray ab = "<account auto=\"true\"><jid>ab</jid><password>0019001b</password>"
                          "<laststatus>3</laststatus></account>";
    QTest::newRow("one account") << conf("<accounts>" + ab + "</accounts>") << true << "ab"
                                 << "xy" << true << true << 3;
    QTest::newRow("root in other case") << conf("<accounts>" + ab + "</accounts>", "TovaConf")
                                        << false << "" << "" << false << false << 0;
    QTest::newRow("version 1.00") << conf("<accounts>" + ab + "</accounts>", "tovaconf", "1.00")
                                  << false << "" << "" << false << false << 0;
    QTest::newRow("no accounts element") << conf(ab) << false << "" << "" << false << false << 0;
    QTest::newRow("empty accounts") << conf("<accounts/>") << true << "" << "" << false << false
                                    << 0;
    // The second account carries no auto, password or laststatus. The values true, "xy" and 3 read
    // from the first one must therefore be cleared when the next account begins, or they would be
    // attributed to c@d.
    QTest::newRow("second account wins, flags do not leak")
        << conf("<accounts>" + ab + "<account><jid>c@d</jid></account></accounts>") << true
        << "c@d" << "" << false << false << 0;
    QTest::newRow("auto in upper case is off")
        << conf("<accounts><account auto=\"TRUE\"><jid>ab</jid></account></accounts>") << true
        << "ab" << "" << false << false << 0;
    QTest::newRow("auto with empty password")
        << conf("<accounts><account auto=\"true\"><jid>ab</jid><password/></account></accounts>")
        << true << "ab" << "" << false << true << 0;
    // Four hex digits encode one UTF-16 unit. 0019 ^ 'a' gives x and 001b ^ 'b' gives y; the
    // remaining "ff" is too short for a third unit and is ignored.
    QTest::newRow("ten stored characters give two units")
        << conf("<accounts><account><jid>ab</jid><password>0019001bff</password></account>"
                "</accounts>")
        << true << "ab" << "xy" << true << false << 0;
    QTest::newRow("upper-case digits")
        << conf("<accounts><account><jid>ab</jid><password>0019001B</password></account>"
                "</accounts>")
        << true << "ab" << "xy" << true << false << 0;
    // An empty jid supplies no key characters to XOR with, so the password is passed through as
    // stored instead of being decoded.
    QTest::newRow("empty jid keeps stored text")
        << conf("<accounts><account><jid></jid><password>secret</password></account>"
                "</accounts>")
        << true << "" << "secret" << true << false << 0;
    QTest::newRow("text after a comment, status not a number")
        << conf("<accounts><account><jid><!-- c -->ab</jid><laststatus>x</laststatus>"
                "</account></accounts>")
        << true << "ab" << "" << false << false << 0;
    QTest::newRow("malformed xml") << QByteArray("<tovaconf version=\"1.0\"><accounts>") << false
                                   << "" << "" << false << false << 0;
}

void TestAccountConfig::load()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, loaded);
    const QString path = m_sandbox.temp() + "/config.xml";
    QFile file(path);
    // Rows share one path, so the file is truncated; otherwise the tail of a longer earlier
    // document could follow a shorter one and make it malformed.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
    file.close();

    AccountConfig config(path);
    // Loading is a separate step from construction, and the getters are compared after a refusal
    // too, which proves that a failed load leaves no half-read account.
    QCOMPARE(config.load(), loaded);
    QTEST(config.jid(), "jid");
    QTEST(config.password(), "password");
    QTEST(config.rememberPassword(), "remember");
    QTEST(config.autoLogin(), "autoLogin");
    QTEST(config.lastStatus(), "lastStatus");
}

// The client may write the file in its own code page, named in the declaration.
void TestAccountConfig::codePages_data()
{
    QTest::addColumn<QByteArray>("declaration");
    QTest::addColumn<QByteArray>("jid");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("expected");

    const QString simplified = QStringLiteral("\u6d4b\u8bd5@tova.example");  // 测试
    const QString traditional = QStringLiteral("\u6e2c\u8a66@tova.example"); // 測試
    QTest::newRow("GBK") << QByteArray("encoding=\"GBK\"")
                         << QByteArray("\xb2\xe2\xca\xd4@tova.example") << true << simplified;
    QTest::newRow("GB2312, single quotes")
        << QByteArray("encoding='gb2312'") << QByteArray("\xb2\xe2\xca\xd4@tova.example") << true
        << simplified;
    QTest::newRow("GBK beyond GB2312") << QByteArray("encoding=\"GBK\"")
                                       << QByteArray("\x81\x40@tova.example") << true
                                       << QStringLiteral("\u4e02@tova.example");
    // Files labelled GB2312 are decoded with the larger GBK set: the bytes 81 40 do not exist in
    // GB2312 but still give U+4E02.
    QTest::newRow("GB2312 naming GBK") << QByteArray("encoding=\"GB2312\"")
                                       << QByteArray("\x81\x40@tova.example") << true
                                       << QStringLiteral("\u4e02@tova.example");
    for (const char *alias : {"x-gbk", "CP936", "ms936"})
        QTest::newRow(alias) << "encoding=\"" + QByteArray(alias) + '"'
                             << QByteArray("\xb2\xe2\xca\xd4@tova.example") << true << simplified;
    // Four-byte sequences reach beyond GBK: U+0080 and, outside the 16-bit range, U+10000.
    QTest::newRow("GB18030") << QByteArray("encoding=\"gb18030\"")
                             << QByteArray("\xb2\xe2\x81\x30\x81\x30\x90\x30\x81\x30@tova.example")
                             << true << QStringLiteral("\u6d4b\u0080\U00010000@tova.example");
    QTest::newRow("Big5") << QByteArray("encoding=\"Big5\"")
                          << QByteArray("\xb4\xfa\xb8\xd5@tova.example") << true << traditional;
    QTest::newRow("UTF-8") << QByteArray("encoding=\"UTF-8\"")
                           << simplified.toUtf8() << true << simplified;
    QTest::newRow("no encoding named") << QByteArray() << simplified.toUtf8() << true
                                       << simplified;
    // The last character loses its second byte, so the lead byte 0xca is followed by the '<'
    // (0x3c) of the closing tag. That is no GBK trail byte, and the whole file is refused rather
    // than loaded with a replacement character.
    QTest::newRow("GBK cut short") << QByteArray("encoding=\"GBK\"")
                                   << QByteArray("\xb2\xe2\xca") << false << QString();
}

void TestAccountConfig::codePages()
{
    QFETCH(QByteArray, declaration);
    QFETCH(QByteArray, jid);
    QFETCH(bool, loaded);
    const QString path = m_sandbox.temp() + "/config.xml";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The document is assembled from raw bytes. Going through QString would re-encode the jid and
    // destroy the code page under test. The declaration may be empty, which leaves an XML header
    // without an encoding.
    file.write("<?xml version=\"1.0\" " + declaration + "?>\n<tovaconf version=\"1.0\">"
               "<accounts><account auto=\"true\"><jid>" + jid + "</jid></account></accounts>"
               "</tovaconf>");
    file.close();

    AccountConfig config(path);
    QCOMPARE(config.load(), loaded);
    QTEST(config.jid(), "expected");
    // The account is written with auto="true", so the flag doubles as proof that the elements were
    // parsed when loading succeeds and that nothing was kept when it fails.
    QCOMPARE(config.autoLogin(), loaded);
}

// Where Qt's XML reader lacks the Chinese code pages (Windows), a name missing here leaves the
// file unread.
void TestAccountConfig::codePageNames_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<unsigned>("codePage");
    for (const char *name : {"GBK", "gbk", "GB2312", "CP936", "cp936", "MS936", "x-gbk",
                             "X-GBK", "windows-936"})
        QTest::newRow(name) << name << 936u;
    QTest::newRow("GB18030") << "GB18030" << 54936u;
    QTest::newRow("gb18030") << "gb18030" << 54936u;
    QTest::newRow("Big5") << "Big5" << 950u;
    QTest::newRow("cp950") << "cp950" << 950u;
    // The result 0 stands for a name that is not one of the Chinese code pages. Matching ignores
    // case but not spelling: "x-gbk" is known while "xgbk" is not. The row title quotes the name
    // so that the empty one stays visible in the output.
    for (const char *name : {"UTF-8", "ISO-8859-1", "", "GB", "xgbk", "GB18030-2005", "ms-936"})
        QTest::newRow(qPrintable(QStringLiteral("not: '%1'").arg(name))) << name << 0u;
}

void TestAccountConfig::codePageNames()
{
    QFETCH(QString, encoding);
    QTEST(XmlCodePage::codePageOf(encoding), "codePage");
}

void TestAccountConfig::missingFileIsNotLoaded()
{
    // Both a path in a folder that does not exist and a null path have to give false from load().
    AccountConfig missing(m_sandbox.temp() + "/nowhere/config.xml");
    QVERIFY(!missing.load());
    QVERIFY(!AccountConfig(QString()).load());
}

void TestAccountConfig::readsWhatTheClientWrites()
{
    const QString client = qEnvironmentVariable("TOVA_BIN_DIR") + "/Tova.exe";
    const QString jid = "li.ming@tova.example";
    // The password mixes ASCII, a blank, a two-byte and a three-byte UTF-8 character. Each is one
    // UTF-16 unit, seven in all, so a writer or reader that worked on bytes instead of units would
    // not return the same text.
    const QString password = QString::fromUtf8("p\xC3\xA4ss w\xE5\xAF\x86");
    QProcess process;
    // The child process gets the sandbox's environment, so it writes below the same home folder
    // from which the path for load() is built.
    process.setProcessEnvironment(m_sandbox.environment());
    process.start(client, {"--write-account", jid, password, "true"});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);

    AccountConfig config(m_sandbox.home() + "/tova/accounts/" + jid + "/config.xml");
    QVERIFY(config.load());
    QCOMPARE(config.jid(), jid);
    QCOMPARE(config.password(), password);
    QVERIFY(config.rememberPassword());
    QVERIFY(config.autoLogin());
}

void TestAccountConfig::descramble_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("password");
    // The one-letter jid is reused for each unit: 0019 ^ 'a' (0x61) is 0x78, an x, three times
    // over. In the next row the g counts as 0, so "0g19" reads as 0019, and three digits alone
    // yield nothing.
    QTest::newRow("key repeats") << "001900190019" << "a" << "xxx";
    QTest::newRow("non-hex digits count as 0") << "0g19" << "a" << "x";
    QTest::newRow("short tail dropped") << "001" << "a" << "";
}

void TestAccountConfig::descramble()
{
    QFETCH(QString, stored);
    QFETCH(QString, jid);
    QTEST(AccountConfig::descramblePassword(stored, jid), "password");
}

void TestAccountConfig::avatarPath_data()
{
    QTest::addColumn<QString>("jid");
    QTest::addColumn<QString>("path"); // below home
    // The account folder keeps the jid unchanged; in the file name each dot becomes "_" and the @
    // becomes "_at_".
    QTest::newRow("dots and at")
        << "li.ming@mail.tova" << "/tova/accounts/li.ming@mail.tova/avatars/li_ming_at_mail_tova";
    // The client's file names the jid: none of these may leave the accounts folder.
    QTest::newRow("climbing") << "../.." << QString();
    // This name contains no separator at all, so looking for slashes is not enough to catch it.
    QTest::newRow("parent") << ".." << QString();
    QTest::newRow("slash") << "../../etc/x@y" << QString();
    QTest::newRow("backslash") << "..\\..\\x" << QString();
    QTest::newRow("empty") << "" << QString();
}

void TestAccountConfig::avatarPath()
{
    QFETCH(QString, jid);
    QFETCH(QString, path);
    // An empty result means the jid was refused. Such rows are compared with the empty string
    // itself, since prefixing home would turn the expectation into the home folder.
    QCOMPARE(AccountConfig::avatarPath(jid), path.isEmpty() ? path : m_sandbox.home() + path);
}

QTEST_GUILESS_MAIN(TestAccountConfig)
#include "tst_accountconfig.moc"
