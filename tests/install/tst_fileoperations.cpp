/*
 * Checks file and tree deletion on real files in a sandbox that is made anew before each test
 * function or data row. A busy file is simulated through the FileOperations observer, which
 * refuses a chosen number of removal attempts and counts them, so no second process has to hold
 * the file.
 */
#include "packagefixture.h"
#include "sandbox.h"
#include "install/fileoperations.h"

#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace PackageFixture;
using FileOperations::Operation;

// A scanner that opened a file just written holds it for a moment: deleting it must wait for it
// as a rename does, or a rollback stops half-way.
class TestFileOperations final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deletionWaitsForABusyFile_data();
    void deletionWaitsForABusyFile();
    void removeTreeTakesReadOnlyContent();

private:
    QString path(const char *name) const { return m_sandbox->temp() + QLatin1Char('/') + name; }

    std::unique_ptr<Sandbox> m_sandbox;
};

void TestFileOperations::init()
{
    m_sandbox = std::make_unique<Sandbox>();
    QVERIFY(m_sandbox->isValid());
}

void TestFileOperations::cleanup()
{
    // Runs even when a check ended the test early; otherwise the observer would outlive the local
    // variables its lambda captured by reference.
    FileOperations::setObserver(nullptr);
}

void TestFileOperations::deletionWaitsForABusyFile_data()
{
    QTest::addColumn<int>("busyTries");
    QTest::addColumn<bool>("removed");
    QTest::newRow("free at once") << 0 << true;
    QTest::newRow("held for a few tries") << 3 << true;
    // More refusals than removeFile is expected to sit through, so it has to give up and report
    // failure.
    QTest::newRow("held for good") << 1000000 << false;
}

void TestFileOperations::deletionWaitsForABusyFile()
{
    QFETCH(int, busyTries);
    QFETCH(bool, removed);
    QVERIFY(writeFile(path("held.dll"), "held"));
    int tries = 0;
    FileOperations::setObserver([&](Operation operation, const QString &) {
        // With busyTries 3, attempts one to three are refused and the fourth passes. Other
        // operations pass uncounted.
        return operation != Operation::Remove || ++tries > busyTries;
    });

    QCOMPARE(FileOperations::removeFile(path("held.dll")), removed);
    QCOMPARE(QFileInfo::exists(path("held.dll")), !removed);
    // Demands at least one attempt for the free file and at least four for both held ones, so
    // giving up early fails too.
    QVERIFY(tries > qMin(busyTries, 3));
}

void TestFileOperations::removeTreeTakesReadOnlyContent()
{
    QVERIFY(writeFile(path("helper/kept/0"), "old client", QFileDevice::ReadOwner));
    // Done after the file is written, since on Unix a folder without write permission accepts no
    // new entries and lets none be deleted.
    QVERIFY(QFile::setPermissions(path("helper/kept"),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(FileOperations::removeTree(path("helper")));
    QVERIFY(!QFileInfo::exists(path("helper")));
    QVERIFY(FileOperations::removeTree(path("helper"))); // gone already
}

QTEST_GUILESS_MAIN(TestFileOperations)
#include "tst_fileoperations.moc"
