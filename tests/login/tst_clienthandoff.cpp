#include "sandbox.h"

#include "login/clienthandoff.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class TestClientHandOff final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandLine_data();
    void commandLine();
    void clientReceivesTheFields_data();
    void clientReceivesTheFields();
    void missingClientIsReported();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestClientHandOff::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    m_sandbox->enter();
}

void TestClientHandOff::commandLine_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoLogin");
    QTest::addColumn<QString>("line");
    QTest::newRow("both") << "pw" << true << true << "a@b.c pw T T";
    QTest::newRow("neither") << "pw" << false << false << "a@b.c pw F F";
    QTest::newRow("remember only") << "pw" << true << false << "a@b.c pw T F";
    QTest::newRow("empty password") << "" << true << true << "a@b.c  T T";
    QTest::newRow("blank inside, unquoted") << "p w" << false << false << "a@b.c p w F F";
}

void TestClientHandOff::commandLine()
{
    QFETCH(QString, password);
    QFETCH(bool, remember);
    QFETCH(bool, autoLogin);
    QTEST(ClientHandOff::commandLine("a@b.c", password, remember, autoLogin), "line");
}

void TestClientHandOff::clientReceivesTheFields_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("ordinary") << "secret" << QStringList{"a@b.c", "secret", "T", "F"};
    // As on Windows, a run of blanks separates once: the empty password disappears.
    QTest::newRow("empty password") << "" << QStringList{"a@b.c", "T", "F"};
}

void TestClientHandOff::clientReceivesTheFields()
{
    QFETCH(QString, password);
    QFETCH(QStringList, received);
    QVERIFY(!m_sandbox->installProgram("Tova.exe").isEmpty());
    QVERIFY(ClientHandOff::startClient(ClientHandOff::commandLine("a@b.c", password, true, false)));

    QFile record(m_sandbox->installFolder() + "/Tova.exe.calls");
    QTRY_VERIFY(record.exists() && record.size() > 0);
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QJsonArray arguments = QJsonDocument::fromJson(record.readLine()).array();
    QCOMPARE(arguments.toVariantList(), QVariant(received).toList());
}

void TestClientHandOff::missingClientIsReported()
{
    QVERIFY(!ClientHandOff::startClient("a@b.c pw T T"));
}

QTEST_GUILESS_MAIN(TestClientHandOff)
#include "tst_clienthandoff.moc"
