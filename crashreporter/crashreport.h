#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// What one report mail carries: the files to attach, in order, and where the report comes
// from. A report kept in the outbox is a folder holding copies of the crash files as they were
// when the user sent it, the description, and a details file, written last, that names the
// account and the time; a folder without a readable details file or with a file missing is
// damaged.
class CrashReport final
{
public:
    // The crash files the client leaves in the temporary folder, attached in this order.
    static const QStringList &crashFileNames();
    static QString descriptionFileName() { return QStringLiteral("tovacrash.desc"); }

    QString account;
    QDateTime created;
    QStringList files;
    // Crashes on this desk before this one that made no report (see ReportPacing).
    int unreportedCrashes = 0;
    // The unique part of the Message-ID that every copy of this report carries (ReportRecord
    // keeps it for a report in the outbox); empty: one for each delivery.
    QByteArray messageIdLocalPart;

    // The bytes the description takes in a report: the system's 8-bit code page.
    static QByteArray descriptionBytes(const QString &description);
    // The crash files' total size plus the description's, to check the outbox's bounds.
    static qint64 sizeToKeep(const QString &crashFolder, const QString &description);

    // Writes a report into the empty folder: the crash files from crashFolder (a missing one
    // is kept empty), the description, and last the details.
    static bool save(const QString &folder, const QString &crashFolder, const QString &account,
                     const QString &description, int unreportedCrashes = 0);
    static std::optional<CrashReport> read(const QString &folder);
};
