#include "packagefixture.h"
#include "sandbox.h"
#include "install/fileoperations.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace PackageFixture;

class TestFileOperations final : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void copiesContentAndMode_data();
    void copiesContentAndMode();
    void copyKeepsAnExistingTarget();

private:
    QString path(const char *name) const { return m_sandbox->temp() + QLatin1Char('/') + name; }

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestFileOperations::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

// Sizes around the copy's block of 64 KiB, so that the last partial block is not lost.
void TestFileOperations::copiesContentAndMode_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QFileDevice::Permissions>("mode");
    QTest::newRow("empty") << 0 << plainMode;
    QTest::newRow("one byte, a program") << 1 << programMode;
    QTest::newRow("one block") << 64 * 1024 << plainMode;
    QTest::newRow("blocks and a rest, a program") << 3 * 64 * 1024 + 7 << programMode;
}

void TestFileOperations::copiesContentAndMode()
{
    QFETCH(int, size);
    QFETCH(QFileDevice::Permissions, mode);
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = char(i * 7 % 251);
    QVERIFY(writeFile(path("source"), content, mode));

    QVERIFY(FileOperations::copyFile(path("source"), path("target")));
    QFile target(path("target"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), content);
    QCOMPARE(QFileInfo(path("target")).permissions(), QFileInfo(path("source")).permissions());
}

// The installation sets an old file aside before copying; one still in place must not be mixed
// with the new content.
void TestFileOperations::copyKeepsAnExistingTarget()
{
    QVERIFY(writeFile(path("source"), "new content"));
    QVERIFY(writeFile(path("target"), "old"));
    QVERIFY(!FileOperations::copyFile(path("source"), path("target")));
    QFile target(path("target"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("old"));
}

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
