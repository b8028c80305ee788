/*
 * Checks what the crash reporter settles at its start: interface language, translation table,
 * reporting account, launcher path and mail account. Qt Test calls each _data function for its
 * rows, then runs init, the test and cleanup once per row. A test puts its row's input in place as
 * a file, an environment variable or an argument list, calls the code under test and compares the
 * result with the row's expected columns. Rows share the process environment and the installed
 * translators, so init and cleanup save and restore what a test changes.
 */
#include "sandbox.h"

#include "interfacelanguage.h"
#include "launcherrestart.h"
#include "reportaccount.h"
#include "reporterstartup.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTranslator>
#include <QtTest>

class TestReporterStartup final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void languageFromSettingsOrCodePage_data();
    void languageFromSettingsOrCodePage();
    void translationTableFollowsLanguage_data();
    void translationTableFollowsLanguage();
    void accountFromCommandLine_data();
    void accountFromCommandLine();
    void launcherBesideProgram_data();
    void launcherBesideProgram();
    void reportAccountFromDeployment_data();
    void reportAccountFromDeployment();

private:
    // Made anew for each row, because the rows without a file rely on not finding one that an
    // earlier row wrote.
    std::unique_ptr<Sandbox> m_sandbox;
    // A member, because the application keeps only a pointer to an installed translator: it has to
    // live until cleanup removes it.
    QTranslator m_translator;
    QByteArray m_locale;
};

void TestReporterStartup::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    // Saved before the test body can overwrite it; cleanup writes this value back.
    m_locale = qgetenv("LC_ALL");
}

void TestReporterStartup::cleanup()
{
    qputenv("LC_ALL", m_locale);
    // Does nothing if the row installed no translator. Without it, the Chinese table of one row
    // would still answer in the rows after it.
    QCoreApplication::removeTranslator(&m_translator);
}

void TestReporterStartup::languageFromSettingsOrCodePage_data()
{
    QTest::addColumn<QString>("settings"); // contents of the settings file; null: no file
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("language");
    // The C locale gives no hint of Chinese, so the expected value can only come from the file.
    QTest::newRow("stored zh_cn") << "[General]\nlast_lang=zh_cn\n" << QByteArray("C") << "zh_cn";
    QTest::newRow("stored zh_tw") << "[General]\nlast_lang=zh_tw\n" << QByteArray("C") << "zh_tw";
    QTest::newRow("stored beats the code page")
        << "[General]\nlast_lang=en\n" << QByteArray("zh_CN.UTF-8") << "en";
    QTest::newRow("no file, code page 936") << QString() << QByteArray("zh_CN.UTF-8") << "zh_cn";
    QTest::newRow("no file, code page 950") << QString() << QByteArray("zh_TW.UTF-8") << "zh_tw";
    QTest::newRow("no file, other code page") << QString() << QByteArray("de_DE.UTF-8") << "en";
    // An empty value counts as no choice and the locale decides: Hong Kong goes with zh_tw, and
    // Singapore in the next row with zh_cn. Both locales come without an encoding suffix.
    QTest::newRow("empty value") << "[General]\nlast_lang=\n" << QByteArray("zh_HK") << "zh_tw";
    QTest::newRow("other keys only")
        << "[General]\nlastversion=2.21.038\n" << QByteArray("zh_SG") << "zh_cn";
}

void TestReporterStartup::languageFromSettingsOrCodePage()
{
    QFETCH(QString, settings);
    QFETCH(QByteArray, locale);
    const QString path = m_sandbox->home() + "/tova/OrraTova";
    // Null and empty differ here: only a null string means that no file is made. The file object
    // closes at the end of this block, so its contents are on disk before chosen() looks for them.
    if (!settings.isNull()) {
        QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings.toUtf8());
    }
    qputenv("LC_ALL", locale);
    QTEST(InterfaceLanguage::chosen(), "language");
    // The crash reporter only reads the launcher's settings file.
    QCOMPARE(QFile::exists(path), !settings.isNull());
}

// A text without a translation comes back as its English source, so the expected
// "TovaCrashReporter" and "send error report failed." mean that no table supplied one.
void TestReporterStartup::translationTableFollowsLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("failure");
    QTest::newRow("simplified") << "zh_cn" << "Tova错误报告" << "对不起，发送错误报告失败。";
    // The traditional table has no translation of the failure message.
    QTest::newRow("traditional") << "zh_tw" << "Tova錯誤報告" << "send error report failed.";
    QTest::newRow("english") << "en" << "TovaCrashReporter" << "send error report failed.";
    // The language value is matched with regard to case, and an unmatched one leaves the texts in
    // English.
    QTest::newRow("capitals are not zh_cn")
        << "ZH_CN" << "TovaCrashReporter" << "send error report failed.";
    QTest::newRow("other value") << "fr" << "TovaCrashReporter" << "send error report failed.";
}

void TestReporterStartup::translationTableFollowsLanguage()
{
    QFETCH(QString, language);
    ReporterStartup::installTranslator(*qApp, m_translator, language);
    QTEST(QCoreApplication::translate("TovaCrashReporter", "TovaCrashReporter"), "title");
    QTEST(QCoreApplication::translate("TovaCrashReporter", "send error report failed."),
          "failure");
}

// Exactly two arguments name an account, the first of them; any other count gives the fallback
// passed in. The first is taken even when empty, so the result is then empty and not the fallback.
void TestReporterStartup::accountFromCommandLine_data()
{
    QTest::addColumn<QByteArrayList>("arguments");
    QTest::addColumn<QString>("account");
    QTest::newRow("none") << QByteArrayList{} << "report@box.example";
    QTest::newRow("one") << QByteArrayList{"alice@tova.example"} << "report@box.example";
    QTest::newRow("two") << QByteArrayList{"alice@tova.example", "1234"} << "alice@tova.example";
    QTest::newRow("three") << QByteArrayList{"a", "b", "c"} << "report@box.example";
    QTest::newRow("empty first of two") << QByteArrayList{"", "x"} << "";
    // Outside any one code page, as the locale's UTF-8 (Windows reads the wide command line).
    QTest::newRow("beyond the code page") << QByteArrayList{"caf\xc3\xa9\xe6\xb5\x8b", "x"}
                                          << QString::fromUtf8("caf\xc3\xa9\xe6\xb5\x8b");
}

void TestReporterStartup::accountFromCommandLine()
{
    QFETCH(QByteArrayList, arguments);
    // The program name takes the first place, as in a real argv, and must not count as an
    // argument: "one" makes two entries and still gives the fallback, "two" makes three and gives
    // alice.
    std::vector<const char *> argv{"TovaCrashR.exe"};
    // Only pointers are stored, so the byte arrays must outlive the call to arguments(). The const
    // view keeps the loop from detaching the list.
    for (const QByteArray &argument : std::as_const(arguments))
        argv.push_back(argument.constData());
    const QStringList parsed = ReporterStartup::arguments(int(argv.size()), argv.data());
    QTEST(ReporterStartup::reportingAccount(parsed, "report@box.example"), "account");
}

// The program's folder is cut at the last separator of either kind, then "/TovaLogin.exe" is
// added, which is why the Windows result mixes both kinds.
void TestReporterStartup::launcherBesideProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("launcher");
    QTest::newRow("windows path")
        << "C:\\Program Files\\Tova\\TovaCrashR.exe" << "C:\\Program Files\\Tova/TovaLogin.exe";
    QTest::newRow("posix path") << "/opt/tova/TovaCrashR.exe" << "/opt/tova/TovaLogin.exe";
    QTest::newRow("no separator") << "TovaCrashR.exe" << "";
    // The separator at position 0 leaves no folder name before it, and the result is empty rather
    // than "/TovaLogin.exe".
    QTest::newRow("separator first") << "\\TovaCrashR.exe" << "";
    QTest::newRow("unknown path") << "" << "";
}

void TestReporterStartup::launcherBesideProgram()
{
    QFETCH(QString, program);
    QTEST(QString::fromStdString(LauncherRestart::launcherPath(program.toStdString())),
          "launcher");
}

void TestReporterStartup::reportAccountFromDeployment_data()
{
    QTest::addColumn<QString>("ini"); // contents of deployment.ini; null: no file
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("mailbox");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("connection");
    QTest::addColumn<bool>("compress");
    const int tcp = SmtpClient::TcpConnection;
    const QString box = QStringLiteral("crashreport@tova.example");
    QTest::newRow("no file") << QString() << "smtp.tova.example" << 25
                             << box << box << "" << tcp << false;
    QTest::newRow("all set")
        << "[crashreporter]\nreportServerHost=127.0.0.1\nreportServerPort=2525\n"
           "reportMailbox=box@x.example\nreportUser=submit@x.example\nreportPassword=s3cret\n"
           "reportConnection=ssl\ncompressAttachments=true\n"
        << "127.0.0.1" << 2525 << "box@x.example" << "submit@x.example" << "s3cret"
        << int(SmtpClient::SslConnection) << true;
    // The mailbox doubles as the login when the user is empty, as it does when the key is absent.
    QTest::newRow("mailbox without a user logs in as the mailbox")
        << "[crashreporter]\nreportMailbox=box@x.example\nreportUser=\n"
        << "smtp.tova.example" << 25 << "box@x.example" << "box@x.example" << "" << tcp
        << false;
    // The connection name is matched without regard to case, and the same key under another
    // section has no effect.
    QTest::newRow("starttls, other sections ignored")
        << "[launcher]\nreportServerHost=wrong\n[crashreporter]\nreportConnection=STARTTLS\n"
        << "smtp.tova.example" << 25 << box << box << ""
        << int(SmtpClient::TlsConnection) << false;
    // Each bad value falls back on its own: 70000 is above 65535, the highest port, so 25 stays;
    // the unknown connection stays TCP and "maybe" stays false.
    QTest::newRow("bad port and connection keep defaults")
        << "[crashreporter]\nreportServerPort=70000\nreportConnection=carrier-pigeon\n"
           "compressAttachments=maybe\n"
        << "smtp.tova.example" << 25 << box << box << "" << tcp << false;
    // QSettings would split an unquoted value at its commas into a list; here it must stay one
    // string. "yes" switches compression on just as "true" does.
    QTest::newRow("password with commas, unquoted")
        << "[crashreporter]\nreportPassword=a,b,c\ncompressAttachments=yes\n"
        << "smtp.tova.example" << 25 << box << box << "a,b,c" << tcp << true;
    // One enclosing pair of quotes is removed. The passwords below keep theirs, since a lone
    // opening quote or quotes inside the text enclose nothing.
    QTest::newRow("password quoted")
        << "[crashreporter]\nreportPassword=\"p; w, x\"\n"
        << "smtp.tova.example" << 25 << box << box << "p; w, x" << tcp << false;
    // Read verbatim: nothing an INI parser would rewrite changes the password.
    const char *verbatim[] = {"ab\\cd", "a,b, c", "it's \"q\"", "@secret", "p;w", "#x",
                              "@Variant(\\0\\0)", "=eq=", "\"half"};
    // Spaces around the equals sign, the trailing space and the carriage return must go, while
    // inner spaces stay, as in "a,b, c". For "=eq=" only the first equals sign of the line
    // separates key from value.
    for (const char *password : verbatim)
        QTest::newRow(password)
            << QString("[crashreporter]\r\nreportPassword = %1 \r\n").arg(password)
            << "smtp.tova.example" << 25 << box << box << QString(password) << tcp << false;
}

void TestReporterStartup::reportAccountFromDeployment()
{
    QFETCH(QString, ini);
    if (!ini.isNull()) {
        QFile file(m_sandbox->installFolder() + "/deployment.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini.toUtf8());
    }
    const ReportAccount account = ReportAccount::load(m_sandbox->installFolder());
    QTEST(account.host, "host");
    QTEST(account.port, "port");
    QTEST(account.mailbox, "mailbox");
    QTEST(account.login(), "login");
    QTEST(account.password, "password");
    // QTEST reads the column as the type of the value it is given, so the enum is cast to match
    // the int column.
    QTEST(int(account.connection), "connection");
    QTEST(account.compressAttachments, "compress");
}

// The tests need a running application object: one passes *qApp on to install the translator.
QTEST_MAIN(TestReporterStartup)
#include "tst_reporterstartup.moc"
