/*
 * Hands a mail to a Python script and keeps what it reports. parseBytes() goes through a temporary
 * file to parse(), which runs the script and passes its JSON output to read(). There the fields
 * are filled and the success decided. Defects, parts and mailboxes are appended, so use a fresh
 * object for each mail.
 */
#include "mimereadback.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>

namespace {

MimeReadBack::Part partFrom(const QJsonObject &object)
{
    MimeReadBack::Part part;
    part.contentType = object.value(QLatin1String("content_type")).toString();
    part.fileName = object.value(QLatin1String("filename")).toString();
    part.disposition = object.value(QLatin1String("disposition")).toString();
    part.charset = object.value(QLatin1String("charset")).toString();
    part.transferEncoding = object.value(QLatin1String("transfer_encoding")).toString();
    // Base64 carries bytes through JSON that are not valid text.
    part.body = QByteArray::fromBase64(object.value(QLatin1String("body")).toString().toLatin1());
    return part;
}

} // namespace

bool MimeReadBack::parse(const QString &messageFile)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(TOVA_TEST_SUPPORT_DIR "/mimereadback.py"), messageFile});
    // A timeout, a crash and a non-zero exit code all count as failure, and the script's error
    // output becomes part of the message.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = QStringLiteral("The MIME parser failed: ")
                  + QString::fromUtf8(process.readAllStandardError());
        return false;
    }
    return read(process.readAllStandardOutput());
}

bool MimeReadBack::parseBytes(const QByteArray &message)
{
    QTemporaryFile file;
    // The script is another process and sees only what has left this one's buffer, hence the
    // flush.
    if (!file.open() || file.write(message) != message.size() || !file.flush()) {
        m_error = file.errorString();
        return false;
    }
    // The file is removed when this function returns; parse() waits for the script, so it lasts
    // long enough.
    return parse(file.fileName());
}

bool MimeReadBack::read(const QByteArray &json)
{
    // Output that is not a JSON object gives an empty object, so the fields below stay unset.
    const QJsonObject result = QJsonDocument::fromJson(json).object();
    const QJsonObject headers = result.value(QLatin1String("headers")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        m_headers.insert(it.key(), it.value().toString());
    const QJsonObject addresses = result.value(QLatin1String("addresses")).toObject();
    for (auto it = addresses.begin(); it != addresses.end(); ++it) {
        // Each header name maps to a list of [display name, address] pairs, kept in their order.
        for (const QJsonValue &pair : it.value().toArray()) {
            const QJsonArray mailbox = pair.toArray();
            m_mailboxes[it.key()].append({mailbox.at(0).toString(), mailbox.at(1).toString()});
        }
    }
    m_contentType = result.value(QLatin1String("content_type")).toString();
    const QJsonObject params = result.value(QLatin1String("content_params")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it)
        m_contentParams.insert(it.key(), it.value().toString());
    m_date = result.value(QLatin1String("date")).toString();
    for (const QJsonValue &defect : result.value(QLatin1String("defects")).toArray())
        m_defects.append(defect.toString());
    for (const QJsonValue &part : result.value(QLatin1String("parts")).toArray())
        m_parts.append(partFrom(part.toObject()));
    // The content type serves as the sign of a usable result: without one the parse fails,
    // whatever else was read.
    if (m_contentType.isEmpty())
        m_error = QStringLiteral("The MIME parser gave no result");
    return !m_contentType.isEmpty();
}
