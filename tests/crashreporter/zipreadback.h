#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A ZIP archive as Python's zipfile reads it, apart from the code that wrote it: every member
// read to its end, which checks its CRC-32.
class ZipReadBack final
{
public:
    struct Member
    {
        QString name;
        qint64 size = 0;
        QByteArray sha256; // of the member's bytes, in hexadecimal
        bool deflated = false;
    };

    // False when the archive does not read; errorString() then says why.
    bool read(const QString &archivePath);
    QString errorString() const { return m_error; }
    QList<Member> members() const { return m_members; }

    // The same digest of a file, read in blocks; empty when it cannot be read.
    static QByteArray fileSha256(const QString &path);

private:
    QString m_error;
    QList<Member> m_members;
};
