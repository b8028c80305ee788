#pragma once

#include <QString>
#include <QStringList>

// What the stand-in client does besides recording how it was started. Tests and the demo call
// it with these options to prepare the files the real client would leave behind.
namespace StandinClient {

// Appends the argument list, exactly as received, as one JSON array line to the record file
// ($TOVA_STANDIN_RECORD, else "Tova.exe.calls" beside the program).
bool recordArguments(const QStringList &arguments);

// The stored form of a password: each UTF-16 unit XOR the jid's unit at the same position
// (cyclically), as four hexadecimal digits; unchanged when the jid is empty.
QString scramblePassword(const QString &password, const QString &jid);

// Writes home/tova/accounts/<jid>/config.xml for one account.
bool writeAccountFile(const QString &jid, const QString &password, bool autoLogin);

// Writes tovacrash.dmp (dumpSize bytes), tovacrash.feature and tovacrash.log into the
// temporary folder.
bool writeCrashFiles(qint64 dumpSize);

} // namespace StandinClient
