/*
 * Checks what the launcher settles before it shows a window: version texts and their order, the
 * first window, the Cancel argument, the language and the deployment settings.
 * recordClientVersion() links most of this. It reads the installed client's version, stores it as
 * lastversion and returns the value stored before, from which decideFirstWindow() chooses. Results
 * also land in the static members of LauncherState, which outlive a test, while init() provides a
 * new sandbox for each test and data row.
 */
#include "sandbox.h"

#include "constants.h"
#include "interfacelanguage.h"
#include "launcherstate.h"
#include "settingsstore.h"
#include "startup.h"
#include "versiontext.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QtTest>

using Startup::FirstWindow;

class TestStartup final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void versionTextFromFileVersion_data();
    void versionTextFromFileVersion();
    void compareVersions_data();
    void compareVersions();
    void firstWindow_data();
    void firstWindow();
    void cancelArgument_data();
    void cancelArgument();
    void languageFromSettingsOrLocale_data();
    void languageFromSettingsOrLocale();

    void recordsInstalledClientVersion_data();
    void recordsInstalledClientVersion();
    void keepsOtherSettingsWhenRecording();
    void leavesTheSettingsFileAloneWhenTheVersionIsUnchanged();
    void garbageSettingsFileIsReadAsEmpty();
    void deploymentSettingsOverrideDefaults();

private:
    static quint64 fields(quint16 a, quint16 b, quint16 c, quint16 d)
    {
        // Packs four 16-bit fields with the first one highest: 2, 21, 38, 0 gives
        // 0x0002001500260000. The casts come before the shifts, because a quint16 would be
        // promoted to int, which is too narrow for 48 bits.
        return quint64(a) << 48 | quint64(b) << 32 | quint64(c) << 16 | d;
    }
    QString settingsFile() const { return m_sandbox->home() + "/tova/OrraTova"; }

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestStartup::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
    m_sandbox->enter();
    // applyArguments() can turn this static flag off. Without the reset, the row with Cancel would
    // make the next one fail.
    LauncherState::autoSignInAllowed = true;
}

void TestStartup::versionTextFromFileVersion_data()
{
    QTest::addColumn<quint64>("version");
    QTest::addColumn<QString>("text");
    QTest::newRow("ordinary") << fields(2, 21, 38, 0) << "2.21.038";
    // 1038 leaves 038, the last three digits, and the fourth field does not appear in the text.
    QTest::newRow("third over 999 keeps last digits") << fields(2, 21, 1038, 5) << "2.21.038";
    QTest::newRow("padding") << fields(3, 0, 0, 9) << "3.00.000";
    QTest::newRow("short fields") << fields(2, 5, 7, 3) << "2.05.007";
    // The same text stands for a client that is missing or unreadable.
    QTest::newRow("zero") << fields(0, 0, 0, 0) << "0.00.000";
    QTest::newRow("minor over 99 keeps last digits") << fields(2, 121, 38, 0) << "2.21.038";
    // The first field is kept whole, the second is cut to two digits and the third to three:
    // 65535, 35, 535.
    QTest::newRow("largest fields") << fields(65535, 65535, 65535, 65535) << "65535.35.535";
}

void TestStartup::versionTextFromFileVersion()
{
    QFETCH(quint64, version);
    QFETCH(QString, text);
    QCOMPARE(versionText(version), text);
}

void TestStartup::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");
    QTest::newRow("padding does not matter") << "2.21.38" << "2.21.038" << 0;
    // The parts are compared as numbers, 9 against 10; as text, 2.9 would be the higher one.
    QTest::newRow("numeric, not textual") << "2.9" << "2.10" << -1;
    QTest::newRow("higher") << "3.0" << "2.99.999" << 1;
    QTest::newRow("non-number counts as 0") << "2.x" << "2.0" << 0;
    // Comparison stops at the shorter version, so 2.21 equals 2.21.5 as well as 2.21.6. The result
    // is therefore no order to sort by.
    QTest::newRow("common leading parts only") << "2.21" << "2.21.5" << 0;
    QTest::newRow("empty is a single 0") << "" << "0.00.000" << 0;
    // The empty part counts as 0, so 2.0.5 is compared with 2.0.4.
    QTest::newRow("empty part between dots") << "2..5" << "2.0.4" << 1;
}

void TestStartup::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);
    QCOMPARE(compareVersion(a, b), result);
    // Swapping the sides must flip the sign, which also covers the opposite case of every row.
    QCOMPARE(compareVersion(b, a), -result);
}

void TestStartup::firstWindow_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<FirstWindow>("window");
    // An empty text means that no version has been recorded.
    QTest::newRow("first run") << "" << FirstWindow::WelcomeTour;
    QTest::newRow("just below threshold") << "2.21.037" << FirstWindow::WelcomeTour;
    // The threshold itself already skips the tour; 2.21.037 is the last version that gets it.
    QTest::newRow("threshold") << "2.21.038" << FirstWindow::LoginWindow;
    QTest::newRow("above threshold") << "2.21.039" << FirstWindow::LoginWindow;
    QTest::newRow("no client installed") << "0.00.000" << FirstWindow::WelcomeTour;
    // Compared as numbers: a text comparison would get these two the wrong way round.
    QTest::newRow("two-digit major") << "10.00.000" << FirstWindow::LoginWindow;
    // The second part decides, 3 against 21, although the text 3 sorts after 21.
    QTest::newRow("old unpadded version") << "2.3.000" << FirstWindow::WelcomeTour;
}

void TestStartup::firstWindow()
{
    QFETCH(QString, previous);
    QFETCH(FirstWindow, window);
    QCOMPARE(Startup::decideFirstWindow(previous), window);
}

void TestStartup::cancelArgument_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("autoSignIn");
    QTest::newRow("none") << QStringList() << true;
    // Only an exact Cancel in first place turns automatic sign-in off; the rows below vary case,
    // position and a trailing blank.
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false;
    QTest::newRow("lower case") << QStringList{"cancel"} << true;
    QTest::newRow("second position") << QStringList{"x", "Cancel"} << true;
    QTest::newRow("part of an argument") << QStringList{"Cancel "} << true;
}

void TestStartup::cancelArgument()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, autoSignIn);
    Startup::applyArguments(arguments);
    QCOMPARE(LauncherState::autoSignInAllowed, autoSignIn);
}

void TestStartup::languageFromSettingsOrLocale_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("language");
    QTest::newRow("stored wins") << "zh_cn" << QByteArray("zh_TW.UTF-8") << "zh_cn";
    // A stored language is returned unchanged, even in a spelling that the locale rows never
    // produce.
    QTest::newRow("stored kept as it is") << "zh_TW" << QByteArray("C") << "zh_TW";
    QTest::newRow("simplified locale") << "" << QByteArray("zh_CN.UTF-8") << "zh_cn";
    QTest::newRow("Singapore") << "" << QByteArray("zh_SG") << "zh_cn";
    QTest::newRow("traditional locale") << "" << QByteArray("zh_TW.UTF-8") << "zh_tw";
    QTest::newRow("Hong Kong") << "" << QByteArray("zh_HK.UTF-8") << "zh_tw";
    // Any locale that is not Chinese falls back to English.
    QTest::newRow("other locale") << "" << QByteArray("de_DE.UTF-8") << "en";
}

void TestStartup::languageFromSettingsOrLocale()
{
    QFETCH(QString, stored);
    QFETCH(QByteArray, locale);
    QFETCH(QString, language);
    // Without a stored language the key stays absent, rather than being written as an empty value.
    if (!stored.isEmpty())
        SettingsStore::writeSetting("last_lang", stored);
    // LC_ALL and LC_CTYPE take precedence over LANG, so on a machine that sets them the row's
    // locale would have no effect.
    qunsetenv("LC_ALL");
    qunsetenv("LC_CTYPE");
    qputenv("LANG", locale);
    QCOMPARE(InterfaceLanguage::chosen(), language);
    QCOMPARE(SettingsStore::readSetting("last_lang"), stored); // never written back
}

void TestStartup::recordsInstalledClientVersion_data()
{
    QTest::addColumn<QString>("client"); // "stand-in", "random", "empty" or "missing"
    QTest::addColumn<QString>("text");
    QTest::newRow("stand-in 2.21.38.0") << "stand-in" << "2.21.038";
    QTest::newRow("random bytes") << "random" << "0.00.000";
    QTest::newRow("empty file") << "empty" << "0.00.000";
    QTest::newRow("no client") << "missing" << "0.00.000";
}

void TestStartup::recordsInstalledClientVersion()
{
    QFETCH(QString, client);
    QFETCH(QString, text);
    const QString path = m_sandbox->installFolder() + "/Tova.exe";
    if (client == "stand-in") {
        QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
        QVERIFY(Sandbox::stampVersion(path, 2, 21, 38, 0));
    } else if (client != "missing") {
        // Opening creates the file, and the loop below runs only for random, so the empty case
        // leaves 0 bytes. The file is closed at the end of this block, before the version is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (int i = 0; client == "random" && i < 64 * 1024; ++i)
            file.putChar(char(QRandomGenerator::global()->generate()));
    }
    SettingsStore::writeSetting("lastversion", "2.20.001");
    // Returns the old record, while the new version goes to LauncherState and the settings file.
    QCOMPARE(Startup::recordClientVersion(), QString("2.20.001"));
    QCOMPARE(LauncherState::clientVersion, text);
    // Reads the file with Qt's own reader, so the check does not depend on SettingsStore.
    QCOMPARE(QSettings(settingsFile(), QSettings::IniFormat).value("lastversion").toString(),
             text);
}

void TestStartup::keepsOtherSettingsWhenRecording()
{
    // Opening a QFile for writing creates the file but not its folder.
    QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova"));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nlast_lang=zh_tw\n");
    // Closing writes out the buffered bytes, which recordClientVersion() must find on disk.
    file.close();
    const QString installed = m_sandbox->installProgram("Tova.exe");
    QVERIFY(Sandbox::stampVersion(installed, 2, 21, 1038, 5));

    // The file exists but has no lastversion, which counts as no earlier version.
    QCOMPARE(Startup::recordClientVersion(), QString());
    const QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("lastversion").toString(), QString("2.21.038"));
    QCOMPARE(settings.value("last_lang").toString(), QString("zh_tw"));
}

// Writing would sync the file to disk on every start; the client's version rarely changes.
void TestStartup::leavesTheSettingsFileAloneWhenTheVersionIsUnchanged()
{
    QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova"));
    // A rewrite would drop the comment and reorder the keys.
    const QByteArray content =
        "; kept as written\n[General]\nlastversion=2.21.038\nlast_lang=en\n";
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    const QString installed = m_sandbox->installProgram("Tova.exe");
    QVERIFY(Sandbox::stampVersion(installed, 2, 21, 38, 0));

    QCOMPARE(Startup::recordClientVersion(), QString("2.21.038"));
    // The version in memory is set even though nothing is written.
    QCOMPARE(LauncherState::clientVersion, QString("2.21.038"));
    // Reopening the same object starts at the beginning, and the comparison covers every byte,
    // comment and key order included.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestStartup::garbageSettingsFileIsReadAsEmpty()
{
    QVERIFY(QDir().mkpath(m_sandbox->home() + "/tova"));
    QFile file(settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray garbage(4096, '\0');
    for (char &byte : garbage)
        byte = char(QRandomGenerator::global()->generate());
    file.write(garbage);
    file.close();
    // Random bytes must act like a file without a record instead of yielding some accidental
    // version.
    QCOMPARE(Startup::recordClientVersion(), QString());
    QCOMPARE(Startup::decideFirstWindow(QString()), FirstWindow::WelcomeTour);
}

void TestStartup::deploymentSettingsOverrideDefaults()
{
    // Read once before the deployment file exists: the later checks then also show that the
    // default is not kept from this first call.
    QCOMPARE(Constants::updateServerUrl(), QString("http://update.tova.example"));
    m_sandbox->writeDeployment({{"launcher",
                                 {{"updateServerUrl", "http://127.0.0.1:8080/"},
                                  {"aliasDomain", "alias.test"}}}});
    // The trailing slash of the configured address is dropped.
    QCOMPARE(Constants::updateServerUrl(), QString("http://127.0.0.1:8080"));
    QCOMPARE(Constants::aliasDomain(), QString("alias.test"));
    // A key missing from the deployment file keeps its default, even when others in the same group
    // are set.
    QCOMPARE(Constants::primaryMailDomain(), QString("tova.example"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
