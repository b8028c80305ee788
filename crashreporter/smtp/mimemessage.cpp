#include "mimemessage.h"

#include "emailaddress.h"
#include "headertext.h"
#include "mimemultipart.h"
#include "quotedprintable.h"

#include <typeinfo>

MimeMessage::MimeMessage(bool autoContent, QObject *parent)
    : QObject(parent)
{
    if (autoContent)
        m_content = new MimeMultiPart(MimeMultiPart::Related, this);
}

void MimeMessage::addRecipient(EmailAddress *address, RecipientType type)
{
    switch (type) {
    case To:
        addTo(address);
        break;
    case Cc:
        addCc(address);
        break;
    case Bcc:
        addBcc(address);
        break;
    }
}

QList<EmailAddress *> MimeMessage::getRecipients(RecipientType type) const
{
    switch (type) {
    case Cc:
        return m_recipientsCc;
    case Bcc:
        return m_recipientsBcc;
    case To:
        break;
    }
    return m_recipientsTo;
}

void MimeMessage::setSubject(const QString &subject)
{
    m_subject = HeaderText::withoutLineBreaks(subject);
}

void MimeMessage::addPart(MimePart *part)
{
    if (MimeMultiPart *multiPart = plainMultiPart())
        multiPart->addPart(part);
}

QList<MimePart *> MimeMessage::getParts() const
{
    if (const MimeMultiPart *multiPart = plainMultiPart())
        return multiPart->getParts();
    if (m_content)
        return {m_content};
    return {};
}

// The content when it is a MimeMultiPart itself; a class derived from it may have rules of its
// own for its parts.
MimeMultiPart *MimeMessage::plainMultiPart() const
{
    if (m_content && typeid(*m_content) == typeid(MimeMultiPart))
        return static_cast<MimeMultiPart *>(m_content);
    return nullptr;
}

QByteArray MimeMessage::serialize()
{
    return MimePart::joined(serializedPieces());
}

QByteArrayList MimeMessage::serializedPieces()
{
    QByteArrayList pieces{headerSection()};
    if (m_content)
        pieces.append(m_content->serializedPieces());
    return pieces;
}

QByteArray MimeMessage::headerSection() const
{
    QByteArray header = "From:" + mailbox(m_sender) + "\r\n";
    header += "To:" + mailboxList(m_recipientsTo) + "\r\n";
    if (!m_recipientsCc.isEmpty())
        header += "Cc:" + mailboxList(m_recipientsCc) + "\r\n";
    header += "Subject: " + encodedText(m_subject) + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    return header;
}

// The display name (encoded as the header encoding asks) and the address in angle brackets.
QByteArray MimeMessage::mailbox(const EmailAddress *address) const
{
    if (!address)
        return QByteArrayLiteral(" <>");
    QByteArray text;
    if (!address->getName().isEmpty())
        text = ' ' + encodedText(address->getName());
    return text + " <" + address->getAddress().toUtf8() + '>';
}

QByteArray MimeMessage::mailboxList(const QList<EmailAddress *> &addresses) const
{
    QByteArrayList mailboxes;
    for (const EmailAddress *address : addresses)
        mailboxes.append(mailbox(address));
    return mailboxes.join(',');
}

QByteArray MimeMessage::encodedText(const QString &text) const
{
    const QByteArray utf8 = text.toUtf8();
    switch (m_headerEncoding) {
    case MimePart::EncBase64:
        return "=?utf-8?B?" + utf8.toBase64() + "?=";
    case MimePart::EncQuotedPrintable:
        return "=?utf-8?Q?" + QuotedPrintable::encodeWord(utf8) + "?=";
    case MimePart::Enc7Bit:
    case MimePart::Enc8Bit:
        break;
    }
    return utf8;
}
