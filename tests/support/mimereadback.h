#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// A mail as Python's email package reads it in its strict policy: a real MIME parser, apart
// from the code that wrote the mail. A mail with a structural defect does not parse.
class MimeReadBack final
{
public:
    struct Part
    {
        QString contentType;
        QString fileName;
        QString disposition;
        QString charset;
        QString transferEncoding;
        QByteArray body;
    };
    using Mailbox = QPair<QString, QString>; // display name, address

    // Parses the mail in the file; false when the parser could not be run.
    bool parse(const QString &messageFile);
    // Writes the bytes to a temporary file and parses that.
    bool parseBytes(const QByteArray &message);
    QString errorString() const { return m_error; }

    QString header(const QString &name) const { return m_headers.value(name); }
    QStringList headerNames() const { return m_headers.keys(); }
    QList<Mailbox> mailboxes(const QString &header) const { return m_mailboxes.value(header); }
    QString contentType() const { return m_contentType; }
    QString contentParameter(const QString &name) const { return m_contentParams.value(name); }
    // The Date field as ISO 8601, empty without one.
    QString date() const { return m_date; }
    QStringList defects() const { return m_defects; }
    QList<Part> parts() const { return m_parts; }

private:
    bool read(const QByteArray &json);

    QString m_error;
    QMap<QString, QString> m_headers;
    QMap<QString, QList<Mailbox>> m_mailboxes;
    QString m_contentType;
    QMap<QString, QString> m_contentParams;
    QString m_date;
    QStringList m_defects;
    QList<Part> m_parts;
};
