/*
 * Leaves on disk the traces of a client that ran: a growing log of its arguments, an account file
 * and a set of crash files. The account and crash files go through writeFile, which replaces a
 * file in one step, so a reader meets either the old content or the complete new one. The argument
 * log is appended to instead, one line for each call. Failure shows in the bool result alone.
 */
#include "standinclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace StandinClient {

namespace {

// A variable that is set but empty counts as unset. The fallback path needs an existing
// QCoreApplication.
QString recordPath()
{
    const QString configured = qEnvironmentVariable("TOVA_STANDIN_RECORD");
    return configured.isEmpty()
               ? QCoreApplication::applicationDirPath() + QStringLiteral("/Tova.exe.calls")
               : configured;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    // Without a successful commit, QSaveFile drops its temporary file and the old one at path
    // stays.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
           && file.commit();
}

} // namespace

bool recordArguments(const QStringList &arguments)
{
    QFile file(recordPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const QByteArray line =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    return file.write(line + '\n') == line.size() + 1;
}

QString scramblePassword(const QString &password, const QString &jid)
{
    // An empty jid would make the modulo below divide by zero.
    if (jid.isEmpty())
        return password;
    QString stored;
    for (qsizetype i = 0; i < password.size(); ++i) {
        // With password "ab" and jid "x", 0x61 ^ 0x78 gives "0019" and 0x62 ^ 0x78 gives "001A".
        const ushort unit = password.at(i).unicode() ^ jid.at(i % jid.size()).unicode();
        stored += QStringLiteral("%1").arg(unit, 4, 16, QLatin1Char('0')).toUpper();
    }
    return stored;
}

bool writeAccountFile(const QString &jid, const QString &password, bool autoLogin)
{
    const QString folder = QDir::homePath() + QStringLiteral("/tova/accounts/") + jid;
    if (!QDir().mkpath(folder))
        return false;
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("tovaconf"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("accounts"));
    writer.writeStartElement(QStringLiteral("account"));
    writer.writeAttribute(QStringLiteral("auto"),
                          autoLogin ? QStringLiteral("true") : QStringLiteral("false"));
    writer.writeTextElement(QStringLiteral("jid"), jid);
    writer.writeTextElement(QStringLiteral("password"), scramblePassword(password, jid));
    writer.writeTextElement(QStringLiteral("laststatus"), QStringLiteral("1"));
    // Closes the three elements that are still open.
    writer.writeEndDocument();
    return writeFile(folder + QStringLiteral("/config.xml"), xml);
}

bool writeCrashFiles(qint64 dumpSize)
{
    const QString temp = QDir::tempPath() + QLatin1Char('/');
    QByteArray dump(dumpSize, Qt::Uninitialized);
    // A fixed pattern (7, 138, 13, ...) makes dumps of equal size equal byte for byte.
    for (qint64 i = 0; i < dumpSize; ++i)
        dump[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return writeFile(temp + QStringLiteral("tovacrash.dmp"), dump)
           && writeFile(temp + QStringLiteral("tovacrash.feature"),
                        "module=Tova.exe\r\nfault=0xC0000005\r\n")
           && writeFile(temp + QStringLiteral("tovacrash.log"),
                        "stand-in client: simulated crash\n");
}

} // namespace StandinClient
