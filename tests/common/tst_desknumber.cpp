#include "desknumber.h"
#include "sandbox.h"
#include "settingsstore.h"

#include <QSettings>
#include <QtTest>

// A desk's number is drawn once and then kept: the same desks stay inside a share at every
// sign-in. Only the form the launcher writes is read back; anything else is drawn anew.
class TestDeskNumber final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keptOrDrawn_data();
    void keptOrDrawn();
    void drawnOnceAndKept();
    void keptInTheLaunchersKey();

private:
    QString storePath() const { return m_sandbox.temp() + QStringLiteral("/store.ini"); }

    Sandbox m_sandbox;
};

void TestDeskNumber::initTestCase()
{
    m_sandbox.enter();
}

void TestDeskNumber::init()
{
    QFile::remove(storePath());
}

void TestDeskNumber::keptOrDrawn_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("kept");

    QTest::newRow("lowest") << "0" << true;
    QTest::newRow("highest") << "4294967295" << true;
    QTest::newRow("ordinary") << "529998964" << true;
    QTest::newRow("missing") << QString() << false;
    QTest::newRow("beyond 32 bits") << "4294967296" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("hexadecimal") << "0x10" << false;
    QTest::newRow("blank around") << " 12 " << false;
    QTest::newRow("leading zero") << "012" << false;
}

void TestDeskNumber::keptOrDrawn()
{
    QFETCH(QString, stored);
    QFETCH(bool, kept);

    QSettings store(storePath(), QSettings::IniFormat);
    if (!stored.isNull())
        store.setValue("desknumber", stored);
    const DeskNumber number = DeskNumber::load(store);
    if (kept)
        QCOMPARE(QString::number(number.value()), stored);
    // Whatever was read or drawn is what the store holds now, in the form read back.
    QCOMPARE(store.value("desknumber").toString(), QString::number(number.value()));
}

void TestDeskNumber::drawnOnceAndKept()
{
    quint32 first = 0;
    {
        QSettings store(storePath(), QSettings::IniFormat);
        first = DeskNumber::load(store).value();
    }
    QSettings again(storePath(), QSettings::IniFormat);
    QCOMPARE(DeskNumber::load(again).value(), first);
    // Another desk draws its own number (they agree once in 2^32 draws).
    QSettings other(m_sandbox.temp() + QStringLiteral("/other.ini"), QSettings::IniFormat);
    QVERIFY(DeskNumber::load(other).value() != first);
}

void TestDeskNumber::keptInTheLaunchersKey()
{
    SettingsStore::writeUserName(QStringLiteral("eve@tova.example"));
    const quint32 number = SettingsStore::deskNumber().value();
    QCOMPARE(SettingsStore::deskNumber().value(), number);
    QSettings key(m_sandbox.config() + QStringLiteral("/TovaLogin/TovaLogin.conf"),
                  QSettings::IniFormat);
    QCOMPARE(key.value("desknumber").toString(), QString::number(number));
    QCOMPARE(SettingsStore::readUserName(), QStringLiteral("eve@tova.example"));
}

QTEST_GUILESS_MAIN(TestDeskNumber)
#include "tst_desknumber.moc"
