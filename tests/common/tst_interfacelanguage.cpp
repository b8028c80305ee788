#include "interfacelanguage.h"

#include <QtTest>

// The language of a desk without last_lang: its code page, and where that is UTF-8 (65001,
// which Windows 10 and 11 offer for every language), the language its user reads.
class TestInterfaceLanguage final : public QObject
{
    Q_OBJECT

private slots:
    void languageOfTheDesk_data();
    void languageOfTheDesk();
};

void TestInterfaceLanguage::languageOfTheDesk_data()
{
    QTest::addColumn<unsigned>("codePage");
    QTest::addColumn<int>("interfaceLanguage"); // a Windows language id
    QTest::addColumn<QString>("language");

    QTest::newRow("936") << 936u << 0x0409 << "zh_cn";
    QTest::newRow("950") << 950u << 0x0409 << "zh_tw";
    QTest::newRow("1252, Chinese user") << 1252u << 0x0804 << "en";
    QTest::newRow("932, Japanese") << 932u << 0x0411 << "en";

    QTest::newRow("UTF-8, zh-CN") << 65001u << 0x0804 << "zh_cn";
    QTest::newRow("UTF-8, zh-SG") << 65001u << 0x1004 << "zh_cn";
    QTest::newRow("UTF-8, zh-Hans") << 65001u << 0x0004 << "zh_cn";
    QTest::newRow("UTF-8, zh-TW") << 65001u << 0x0404 << "zh_tw";
    QTest::newRow("UTF-8, zh-HK") << 65001u << 0x0C04 << "zh_tw";
    QTest::newRow("UTF-8, zh-MO") << 65001u << 0x1404 << "zh_tw";
    QTest::newRow("UTF-8, zh-Hant") << 65001u << 0x7C04 << "zh_tw";
    QTest::newRow("UTF-8, en-US") << 65001u << 0x0409 << "en";
    QTest::newRow("UTF-8, ja-JP") << 65001u << 0x0411 << "en";
    QTest::newRow("UTF-8, Chinese of an unknown region") << 65001u << 0x1804 << "en";
    QTest::newRow("UTF-8, no language") << 65001u << 0x0000 << "en";
    // The region's bits beside another primary language are no Chinese.
    QTest::newRow("UTF-8, ko-KR") << 65001u << 0x0412 << "en";
}

void TestInterfaceLanguage::languageOfTheDesk()
{
    QFETCH(unsigned, codePage);
    QFETCH(int, interfaceLanguage);
    QTEST(InterfaceLanguage::languageFor(codePage, std::uint16_t(interfaceLanguage)), "language");
}

QTEST_GUILESS_MAIN(TestInterfaceLanguage)
#include "tst_interfacelanguage.moc"
