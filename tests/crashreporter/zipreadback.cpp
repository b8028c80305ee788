/*
 * Reads a ZIP archive by running a Python script on it and parsing the JSON that the script
 * prints, one object per member in the archive's own order. fileSha256() gives its digest in the
 * same lower-case hexadecimal form, so that callers can compare the two directly.
 */
#include "zipreadback.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Members are read a block at a time, so that an archive of a few GiB needs little memory.
const char script[] = R"(
import hashlib, json, sys, zipfile
members = []
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        digest = hashlib.sha256()
        with archive.open(info) as member:
            for block in iter(lambda: member.read(1 << 20), b""):
                digest.update(block)
        members.append({"name": info.filename, "size": info.file_size,
                        "sha256": digest.hexdigest(),
                        "deflated": info.compress_type == zipfile.ZIP_DEFLATED})
print(json.dumps(members))
)";

} // namespace

bool ZipReadBack::read(const QString &archivePath)
{
    // Cleared first, so that a failed read leaves no members of an earlier archive.
    m_members.clear();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QLatin1String(script), archivePath});
    // Waits at most five minutes; false also covers an interpreter that did not start. An
    // exception in the script, such as one for a wrong CRC-32, shows as a nonzero exit code.
    if (!python.waitForFinished(300000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        m_error = QString::fromUtf8(python.readAllStandardError()) + python.errorString();
        return false;
    }
    const QJsonArray members = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    for (const QJsonValue &value : members) {
        const QJsonObject member = value.toObject();
        // JSON numbers arrive as doubles, which hold whole numbers exactly up to 2^53, so sizes
        // past 4 GiB come through unchanged.
        m_members.append({member.value("name").toString(),
                          qint64(member.value("size").toDouble()),
                          member.value("sha256").toString().toLatin1(),
                          member.value("deflated").toBool()});
    }
    return true;
}

QByteArray ZipReadBack::fileSha256(const QString &path)
{
    QFile file(path);
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // The empty result cannot equal a member's 64-digit digest, so an unreadable file fails the
    // comparison.
    if (!file.open(QIODevice::ReadOnly) || !digest.addData(&file))
        return QByteArray();
    return digest.result().toHex();
}
