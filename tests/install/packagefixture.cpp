/*
 * Prepares files and archives for installer tests and turns a folder into a map, so that two
 * states of it can be compared with one equality check. The archive builders all hand their work
 * to an external program through run, and so share its time limit and its rule for success; a
 * false result means the fixture itself could not be made.
 */
#include "packagefixture.h"
#include "filecontent.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace PackageFixture {

bool writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions mode)
{
    // The mode is set after the content is written, so a read-only mode such as ReadOwner alone
    // does not get in the way of the write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileContent(path, content) && QFile::setPermissions(path, mode);
}

QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    // System makes Qt list broken links too. Without FollowSymlinks the iterator does not descend
    // into linked folders, so their contents stay out of the map.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir root(folder);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Relative keys let a folder and its copy elsewhere compare equal.
        QByteArray &entry = entries[root.relativeFilePath(info.filePath())];
        // Links are tested first because isDir() follows them and would record a link to a folder
        // as "folder".
        if (info.isSymLink()) {
            entry = "link to " + info.symLinkTarget().toUtf8();
        } else if (info.isDir()) {
            entry = "folder";
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            // The number is Qt's permission flags in hexadecimal, not the octal Unix mode: a file
            // in plainMode owned by the current user reads "mode 6644: ", as Qt reports the
            // owner's bits again as the user's.
            entry = "mode " + QByteArray::number(int(info.permissions()), 16) + ": "
                    + file.readAll();
        }
    }
    return entries;
}

bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // A program that cannot start, or runs longer than 60 seconds, fails the first test. The exit
    // status is checked before the code because a crashed program's code means nothing.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

bool zipFolder(const QString &folder, const QString &archive)
{
    // Packing "." from inside folder keeps entry names relative to it and takes hidden files
    // along. A relative archive path would also resolve inside folder, so pass an absolute one.
    return run(QStringLiteral("zip"), {QStringLiteral("-qr"), archive, QStringLiteral(".")},
               folder);
}

bool sevenZipFolder(const QString &folder, const QString &archive)
{
    return run(QStringLiteral("7zz"),
               {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-bso0"), archive,
                QStringLiteral(".")},
               folder);
}

bool zipEntries(const QString &archive, const QList<QPair<QString, QByteArray>> &entries,
                MadeOn madeOn)
{
    // With -c, Python's argv[0] is "-c" itself, so the archive is argv[1], the system argv[2], and
    // names and contents alternate from argv[3] on.
    QStringList arguments{QStringLiteral("-c"),
                          QStringLiteral("import sys, zipfile\n"
                                         "windows = sys.argv[2] == 'windows'\n"
                                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                         "    for n, c in zip(sys.argv[3::2], sys.argv[4::2]):\n"
                                         "        i = zipfile.ZipInfo(n)\n"
                                         "        if windows:\n"
                                         "            i.create_system = 0\n"
                                         "            i.external_attr = 0x20\n" // archive bit
                                         "        else:\n"
                                         "            i.external_attr = 0o600 << 16\n"
                                         "        z.writestr(i, c)\n"),
                          archive,
                          madeOn == MadeOn::Windows ? QStringLiteral("windows")
                                                    : QStringLiteral("unix")};
    // Contents travel as command-line arguments, so they must be UTF-8 text without zero bytes.
    for (const auto &entry : entries)
        arguments << entry.first << QString::fromUtf8(entry.second);
    return run(QStringLiteral("/usr/bin/python3"), arguments, QDir::currentPath());
}

} // namespace PackageFixture
