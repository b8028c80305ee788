/*
 * Checks where the log and report folders lie and how their content is moved from the former place
 * to the new one. A test describes the disk as a map from path to content, writes it below a
 * temporary root, runs the move, reads the whole root back and compares it with the expected map.
 * The move runs once inside the test, or in four helper processes started together. Some rows
 * mount a small file system as the local data folder; this has to happen before the files are
 * written, and such rows are skipped where mounting is not possible.
 */
#include "filecontent.h"
#include "localstorefolders.h"
#include "messagelog.h"
#include "randombytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

// The folders of the logs and the outbox, and their one move out of the roaming profile: a home
// and a local data folder side by side in a temporary folder, compared as whole trees before and
// after, so that a lost, doubled or stray file shows.
namespace {

// Path below the test's root -> content; a path ending in "/" is an empty folder.
using Tree = QMap<QString, QByteArray>;

// Relative to the test's root, like the keys of a Tree. The first parts, "home" and "local", have
// to match home() and localData() in the test class.
const QString formerLogs = QStringLiteral("home/tova/logs");
const QString formerOutbox = QStringLiteral("home/tova/crashreports");
const QString logs = QStringLiteral("local/Tova/logs");
const QString outbox = QStringLiteral("local/Tova/crashreports");

Tree under(const QString &folder, const Tree &tree)
{
    // Puts a folder in front of each path: "TovaLogin.log" under the new log folder becomes
    // "local/Tova/logs/TovaLogin.log".
    Tree placed;
    for (auto entry = tree.begin(); entry != tree.end(); ++entry)
        placed.insert(folder + QLatin1Char('/') + entry.key(), entry.value());
    return placed;
}

Tree joined(std::initializer_list<Tree> trees)
{
    // Where two trees name the same path, the later one's content replaces the earlier one's, so
    // the trees passed should not overlap.
    Tree all;
    for (const Tree &tree : trees)
        all.insert(tree);
    return all;
}

// What stays in the profile whatever happens: the client's settings and account folders.
const Tree profile{{"home/tova/OrraTova", "[General]\nlast_lang=zh_cn\n"},
                   {"home/tova/accounts/ann@tova.example/avatars/ann.png", "png"}};

Tree report(const QString &name, qint64 dumpSize, quint32 seed)
{
    // The lock file lies beside the report's folder, not in it. The two can therefore part ways,
    // as they do when the dump does not fit on the new volume.
    return {{name + "/crash.dmp", randomBytes(dumpSize, seed)},
            {name + "/description.txt", "It crashed while I typed."},
            {name + ".lock", ""}}; // left by a reporter that ended
}

const Tree oldLogs{{"TovaLogin.log", "2026-12-01T09:00:00.000+01:00 4711 info tova.startup a\n"},
                   {"TovaLogin.log.1", QByteArray(4096, 'l')},
                   {"TovaCrashR.log", "2026-12-01T09:00:01.000+01:00 4712 info tova.mail b\n"}};

// Creates the tree on disk and stops at the first failure, leaving what was made so far. Folders
// that already exist, such as a mounted one, are fine.
bool write(const QString &root, const Tree &tree)
{
    for (auto entry = tree.begin(); entry != tree.end(); ++entry) {
        const QString path = root + QLatin1Char('/') + entry.key();
        // A key ending in "/" is only a folder to make. For a file, its parent folders come first,
        // and the content is written only if they could be made.
        const bool made = entry.key().endsWith(QLatin1Char('/'))
                              ? QDir().mkpath(path)
                              : QDir().mkpath(QFileInfo(path).path())
                                    && writeFileContent(path, entry.value());
        if (!made)
            return false;
    }
    return true;
}

// The reverse of write(): a tree written to an empty root reads back as the same map.
Tree read(const QString &root)
{
    Tree tree;
    // Hidden entries are included because a half-done move leaves its copy in ".moving", which
    // would otherwise go unseen.
    QDirIterator entries(root, QDir::AllEntries | QDir::Hidden | QDir::System
                                   | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        const QString path = QDir(root).relativeFilePath(entry.filePath());
        // A folder with something in it gets no entry, since the paths below imply it; an empty
        // one appears with a trailing "/". A former log folder that was emptied but not removed
        // thus shows as "home/tova/logs/". The emptiness check counts hidden entries too, or a
        // folder holding only those would be listed as empty.
        if (!entry.isDir())
            tree.insert(path, fileContent(entry.filePath()));
        else if (QDir(entry.filePath()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                                | QDir::NoDotAndDotDot))
            tree.insert(path + QLatin1Char('/'), QByteArray());
    }
    return tree;
}

// Differences by path, so that a failure names the files instead of two whole trees.
QStringList differences(const Tree &actual, const Tree &expected)
{
    QStringList found;
    // First what should be there and is missing or altered, then below what is there and should
    // not be. An empty list means the trees are equal.
    for (auto entry = expected.begin(); entry != expected.end(); ++entry) {
        if (!actual.contains(entry.key()))
            found << "missing " + entry.key();
        else if (actual.value(entry.key()) != entry.value())
            found << "changed " + entry.key();
    }
    for (auto entry = actual.begin(); entry != actual.end(); ++entry) {
        if (!expected.contains(entry.key()))
            found << "unexpected " + entry.key();
    }
    return found;
}

// A small file system of its own at a folder, for a local data folder on another volume than
// the profile. Needs root in a mount namespace of the test's own (CTest starts the test so).
class SmallVolume final
{
public:
    SmallVolume(const QString &folder, int kibibytes) : m_folder(QFile::encodeName(folder))
    {
        // Being root does not tell whether the mounts are private, so the environment variable
        // must say so as well; without a namespace of its own the mount would appear in the whole
        // system. The reason is kept for failure() and not thrown, which lets the test skip the
        // row.
        if (::geteuid() != 0 || !qEnvironmentVariableIsSet("TOVA_PRIVATE_MOUNTS")) {
            m_failure = QStringLiteral("mounting needs root in a mount namespace of its own");
            return;
        }
        // Gives "size=1024k" for 1024, the limit beyond which writes to the volume fail.
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + "k";
        // The folder has to exist before something can be mounted on it.
        if (!QDir().mkpath(folder)
            || ::mount("tova-local", m_folder.constData(), "tmpfs", 0, options.constData()) != 0)
            m_failure = QString::fromLocal8Bit(std::strerror(errno));
        else
            m_mounted = true;
    }
    ~SmallVolume()
    {
        // Only a mount made here is undone. MNT_DETACH takes it out of the tree at once, even if
        // something still uses it; left in place, it would keep the temporary folder from being
        // removed.
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallVolume(const SmallVolume &) = delete;
    SmallVolume &operator=(const SmallVolume &) = delete;

    // Empty when the volume is mounted; to be asked before the folder is used.
    QString failure() const { return m_failure; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    QString m_failure;
};

} // namespace

// Lets a Tree be a column of test data. It stands outside the unnamed namespace because the macro
// specialises a Qt template, which has to be done at global scope.
Q_DECLARE_METATYPE(Tree)

class TestLocalStoreFolders final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pathTable_data();
    void pathTable();
    void move_data();
    void move();
    void concurrentStartsMoveOnce_data();
    void concurrentStartsMoveOnce();

private:
    // Held by pointer so that init() can put a fresh folder in its place.
    std::unique_ptr<QTemporaryDir> m_root;
    QString home() const { return m_root->filePath("home"); }
    QString localData() const { return m_root->filePath("local"); }
    LocalStoreFolders folders() const { return LocalStoreFolders(home(), localData()); }
    // A local data folder on a volume of its own of the size, when not 0.
    std::unique_ptr<SmallVolume> localVolume(int kibibytes) const;
};

void TestLocalStoreFolders::init()
{
    // Qt Test calls this before each data row, so no row sees files of another. Replacing the
    // pointer deletes the previous folder with its content.
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

std::unique_ptr<SmallVolume> TestLocalStoreFolders::localVolume(int kibibytes) const
{
    // No volume means a plain folder on the same file system as the home folder. Callers therefore
    // test the pointer before asking for a failure.
    if (kibibytes == 0)
        return nullptr;
    // The caller has to hold the result while it works with the files: dropping it unmounts the
    // volume, and its files are gone.
    return std::make_unique<SmallVolume>(localData(), kibibytes);
}

void TestLocalStoreFolders::pathTable_data()
{
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("localData");
    QTest::addColumn<QStringList>("folders"); // logs, outbox, former logs, former outbox

    // With an empty local data folder the current paths equal the former ones.
    QTest::newRow("Linux: in the home folder, nothing moves")
        << "/home/ann" << ""
        << QStringList{"/home/ann/tova/logs", "/home/ann/tova/crashreports",
                       "/home/ann/tova/logs", "/home/ann/tova/crashreports"};
    QTest::newRow("Windows: in the local part of the profile")
        << "C:/Users/ann" << "C:/Users/ann/AppData/Local"
        << QStringList{"C:/Users/ann/AppData/Local/Tova/logs",
                       "C:/Users/ann/AppData/Local/Tova/crashreports",
                       "C:/Users/ann/tova/logs", "C:/Users/ann/tova/crashreports"};
    // The separator at the end must not be doubled in the resulting paths.
    QTest::newRow("Windows: a local folder given with a trailing separator")
        << "C:/Users/ann" << "C:/Users/ann/AppData/Local/"
        << QStringList{"C:/Users/ann/AppData/Local/Tova/logs",
                       "C:/Users/ann/AppData/Local/Tova/crashreports",
                       "C:/Users/ann/tova/logs", "C:/Users/ann/tova/crashreports"};
    QTest::newRow("Windows cannot name its local folder: they stay in the profile")
        << "C:/Users/ann" << ""
        << QStringList{"C:/Users/ann/tova/logs", "C:/Users/ann/tova/crashreports",
                       "C:/Users/ann/tova/logs", "C:/Users/ann/tova/crashreports"};
}

void TestLocalStoreFolders::pathTable()
{
    QFETCH(QString, home);
    QFETCH(QString, localData);
    QFETCH(QStringList, folders);
    const LocalStoreFolders stores(home, localData);
    // The inner parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    QCOMPARE((QStringList{stores.logs(), stores.outbox(), stores.formerLogs(),
                          stores.formerOutbox()}),
             folders);
}

void TestLocalStoreFolders::move_data()
{
    QTest::addColumn<Tree>("before");
    QTest::addColumn<Tree>("after");
    QTest::addColumn<int>("localVolumeKiB"); // 0: the profile's volume
    // "%1" stands for the test's root folder.
    QTest::addColumn<QStringList>("messages");

    // Two finished reports, with dumps of 64 KiB and 1 KiB, small enough to fit the 1024 KiB
    // volume used further down.
    const Tree reports = joined({report("20261201-090000-000-0000abcd", 64 * 1024, 1),
                                 report("20261203-170000-000-0000beef", 1024, 2)});
    // The result of a complete move, shared by several rows: the profile untouched, everything
    // else below the local folder, and no trace of the former folders, not even empty ones.
    const Tree moved = joined({profile, under(logs, oldLogs), under(outbox, reports)});
    // The logs are moved before the outbox, and the messages are compared in that order.
    const QStringList bothMoved{"Moved %1/home/tova/logs to %1/local/Tova/logs",
                                "Moved %1/home/tova/crashreports to %1/local/Tova/crashreports"};

    QTest::newRow("first start after the update")
        << joined({profile, under(formerLogs, oldLogs), under(formerOutbox, reports)}) << moved
        << 0 << bothMoved;
    // A second start must change nothing and log nothing, hence the empty message list.
    QTest::newRow("already moved: untouched") << moved << moved << 0 << QStringList();
    QTest::newRow("nothing yet anywhere") << profile << profile << 0 << QStringList();
    // An empty folder at the destination does not count as taken: tree and messages are those of a
    // move to folders that did not exist.
    QTest::newRow("new folders there but empty")
        << joined({profile, under(formerLogs, oldLogs), under(formerOutbox, reports),
                   Tree{{logs + "/", ""}, {outbox + "/", ""}}})
        << moved << 0 << bothMoved;
    // The leftover holds only the beginning of a log line. It must neither end up in the new log
    // folder nor stay behind in ".moving".
    QTest::newRow("a copy left by a move cut short is dropped")
        << joined({profile, under(formerLogs, oldLogs), under(formerOutbox, reports),
                   Tree{{"local/Tova/.moving/TovaLogin.log", "2026-12-01T09:00"}}})
        << moved << 0 << bothMoved;

    // An older program wrote to the former folders after the move: nothing is overwritten, a
    // report joins the new outbox, and the older log keeps its place beside it.
    const Tree laterReport = report("20261210-080000-000-00000001", 2048, 3);
    const Tree newLogs{{"TovaLogin.log", "2026-12-10T08:00:00.000+01:00 5000 info tova.startup c\n"}};
    // Only TovaLogin.log exists on both sides, so it alone stays in the former folder and is named
    // in the message. TovaLogin.log.1 and TovaCrashR.log have free names and move; the outbox has
    // no clash and moves completely.
    QTest::newRow("both present: merged, nothing lost")
        << joined({profile, under(formerLogs, oldLogs), under(formerOutbox, laterReport),
                   under(logs, newLogs), under(outbox, reports)})
        << joined({profile, under(formerLogs, {{"TovaLogin.log", oldLogs["TovaLogin.log"]}}),
                   under(logs, newLogs),
                   under(logs, {{"TovaLogin.log.1", oldLogs["TovaLogin.log.1"]},
                                {"TovaCrashR.log", oldLogs["TovaCrashR.log"]}}),
                   under(outbox, reports), under(outbox, laterReport)})
        << 0
        << QStringList{"Kept in %1/home/tova/logs, taken in %1/local/Tova/logs or in use: "
                       "TovaLogin.log",
                       "Moved %1/home/tova/crashreports to %1/local/Tova/crashreports"};

    // Another volume: copied, flushed and put in place before the original goes. A dump that
    // does not fit stays whole where it was, and so does its folder.
    QTest::newRow("local folder on another volume")
        << joined({profile, under(formerLogs, oldLogs), under(formerOutbox, reports)}) << moved
        << 1024 << bothMoved;
    // A dump of 2 MiB cannot fit a volume of 1 MiB. The small description stays with it, so the
    // report remains whole in one place, while its lock file, an entry of its own, does move.
    const Tree bigReport = report("20261130-120000-000-00000bad", 2 * 1024 * 1024, 4);
    // The report that does not fit has the earliest name, yet the two others are still expected in
    // the new outbox: one failure does not end the move.
    QTest::newRow("another volume too small for one dump")
        << joined({profile, under(formerLogs, oldLogs),
                   under(formerOutbox, joined({bigReport, reports}))})
        << joined({moved, under(formerOutbox, {{"20261130-120000-000-00000bad/crash.dmp",
                                                bigReport["20261130-120000-000-00000bad/"
                                                          "crash.dmp"]},
                                               {"20261130-120000-000-00000bad/description.txt",
                                                bigReport["20261130-120000-000-00000bad/"
                                                          "description.txt"]}}),
                   under(outbox, {{"20261130-120000-000-00000bad.lock", ""}})})
        << 1024
        << QStringList{"Moved %1/home/tova/logs to %1/local/Tova/logs",
                       "Kept in %1/home/tova/crashreports, taken in %1/local/Tova/crashreports "
                       "or in use: 20261130-120000-000-00000bad"};
}

void TestLocalStoreFolders::move()
{
    QFETCH(Tree, before);
    QFETCH(Tree, after);
    QFETCH(int, localVolumeKiB);
    QFETCH(QStringList, messages);
    // Mounted before the files are written, because mounting over the folder would hide those
    // already in it. The volume lives until the test returns, so the result is read while it is
    // still there.
    const std::unique_ptr<SmallVolume> volume = localVolume(localVolumeKiB);
    // Skips only the rows that need a volume; with a size of 0 the pointer is null and the row
    // runs everywhere.
    if (volume && !volume->failure().isEmpty())
        QSKIP(qPrintable("no volume of its own: " + volume->failure()));
    QVERIFY(write(m_root->path(), before));

    // Created just before the move, to hold the messages that the move logs.
    const MessageLog log;
    folders().moveFormerFolders();

    // Files are compared before messages, so a lost file is reported first and by its path.
    const QStringList wrong = differences(read(m_root->path()), after);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    // The root's name is known only at run time. One arg() call fills both places of %1 in a
    // message.
    for (QString &message : messages)
        message = message.arg(m_root->path());
    QCOMPARE(log.messages(), messages);
}

void TestLocalStoreFolders::concurrentStartsMoveOnce_data()
{
    QTest::addColumn<int>("localVolumeKiB");
    QTest::newRow("same volume") << 0;
    // Room to spare: thirty dumps of 64 KiB are 1920 KiB, well below 8192, so no file may stay
    // behind for lack of space.
    QTest::newRow("another volume") << 8 * 1024;
}

// The launcher and the reporter it starts, or two launchers started together: each moves, and
// every file arrives exactly once.
void TestLocalStoreFolders::concurrentStartsMoveOnce()
{
    QFETCH(int, localVolumeKiB);
    const std::unique_ptr<SmallVolume> volume = localVolume(localVolumeKiB);
    if (volume && !volume->failure().isEmpty())
        QSKIP(qPrintable("no volume of its own: " + volume->failure()));
    Tree reports;
    // The number is padded to two digits, so 5 gives "20261201-090005-000-0000abcd". Thirty
    // reports of three files each give the movers enough work to overlap.
    for (int i = 0; i < 30; ++i)
        reports.insert(report(QStringLiteral("20261201-0900%1-000-0000abcd").arg(i, 2, 10,
                                                                                 QChar('0')),
                              64 * 1024, quint32(i)));
    QVERIFY(write(m_root->path(), joined({profile, under(formerLogs, oldLogs),
                                          under(formerOutbox, reports)})));

    // Separate processes, as in real use, running the small helper program that lies beside the
    // test. They see the mounted volume too, since they inherit the test's mount namespace.
    std::vector<std::unique_ptr<QProcess>> movers;
    // All four are started before the first is waited for; start() does not wait for the program
    // to end.
    for (int i = 0; i < 4; ++i) {
        movers.push_back(std::make_unique<QProcess>());
        movers.back()->start(QCoreApplication::applicationDirPath() + "/localstoremover",
                             {home(), localData()});
    }
    for (const std::unique_ptr<QProcess> &mover : movers) {
        // Also false when the helper could not be started at all. The limit is a minute for each.
        QVERIFY(mover->waitForFinished(60000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(mover->exitStatus(), QProcess::NormalExit);
        QCOMPARE(mover->exitCode(), 0);
    }
    // The same result as from a single move. Messages are not compared here, because they are
    // logged in the other processes.
    const QStringList wrong = differences(
        read(m_root->path()), joined({profile, under(logs, oldLogs), under(outbox, reports)}));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_GUILESS_MAIN(TestLocalStoreFolders)
#include "tst_localstorefolders.moc"
