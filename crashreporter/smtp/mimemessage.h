#pragma once

#include "mimepart.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

class EmailAddress;
class MimeMultiPart;

// A mail: sender, recipients, subject and one content part. Addresses and parts are not owned,
// except the multipart that autoContent creates.
class MimeMessage final : public QObject
{
    Q_OBJECT

public:
    enum RecipientType { To, Cc, Bcc };
    Q_ENUM(RecipientType)

    // With autoContent the content is a new "multipart/related" part that addPart() fills.
    explicit MimeMessage(bool autoContent = true, QObject *parent = nullptr);

    void setSender(EmailAddress *sender) { m_sender = sender; }
    EmailAddress *getSender() const { return m_sender; }
    void addRecipient(EmailAddress *address, RecipientType type = To);
    void addTo(EmailAddress *address) { m_recipientsTo.append(address); }
    void addCc(EmailAddress *address) { m_recipientsCc.append(address); }
    void addBcc(EmailAddress *address) { m_recipientsBcc.append(address); }
    QList<EmailAddress *> getRecipients(RecipientType type = To) const;
    void setSubject(const QString &subject);
    QString getSubject() const { return m_subject; }
    void setContent(MimePart *content) { m_content = content; }
    MimePart *getContent() const { return m_content; }
    void setHeaderEncoding(MimePart::Encoding encoding) { m_headerEncoding = encoding; }
    // The time of the Date field: when the message was made, unless set.
    void setDate(const QDateTime &date) { m_date = date; }
    QDateTime getDate() const { return m_date; }
    // The Message-ID field's value, angle brackets included; its domain is the sender's.
    QByteArray getMessageId() const;
    // Every copy of one mail carries the same Message-ID: its unique part, made by
    // newMessageIdLocalPart() and kept, is given again. Anything but letters and digits is
    // ignored.
    void setMessageIdLocalPart(const QByteArray &localPart);
    QByteArray getMessageIdLocalPart() const { return m_messageIdLocalPart; }
    // 128 bits from the system's random source, in hexadecimal.
    static QByteArray newMessageIdLocalPart();

    // Adds to the content only when it is a plain MimeMultiPart.
    void addPart(MimePart *part);
    QList<MimePart *> getParts() const;

    // Bcc recipients are never written. The body is the content's serialize().
    QByteArray serialize();
    // The same mail written block by block, its parts afresh (see MimePart::writeTo).
    void writeTo(const MimePart::Sink &sink);
    // The number of bytes writeTo() writes now (see MimePart::writtenSize).
    qint64 writtenSize();

private:
    MimeMultiPart *plainMultiPart() const;
    QByteArray headerSection() const;
    QByteArray mailbox(const EmailAddress *address) const;
    QByteArray mailboxList(const QList<EmailAddress *> &addresses) const;
    QByteArray encodedText(const QString &text, bool displayName) const;

    EmailAddress *m_sender = nullptr;
    QList<EmailAddress *> m_recipientsTo;
    QList<EmailAddress *> m_recipientsCc;
    QList<EmailAddress *> m_recipientsBcc;
    QString m_subject;
    MimePart *m_content = nullptr;
    MimePart::Encoding m_headerEncoding = MimePart::Enc8Bit;
    QDateTime m_date = QDateTime::currentDateTime();
    QByteArray m_messageIdLocalPart;
};
