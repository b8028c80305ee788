/*
 * Assembles a mail from its addresses, a subject and one content part. headerSection() builds the
 * mail's own fields on each call, and the content's output follows directly, so the two share one
 * header. serialize() joins them in memory using the content's serialize(), while writeTo()
 * streams them with the content written afresh; writtenSize() adds up the same two pieces. The
 * Message-ID's local part is drawn at construction, but its domain is read from the sender at each
 * call.
 */
#include "mimemessage.h"

#include "emailaddress.h"
#include "headertext.h"
#include "mimemultipart.h"

#include <QByteArrayList>
#include <QRandomGenerator>

#include <algorithm>
#include <typeinfo>

namespace {

bool isDomainText(const QString &domain)
{
    if (domain.isEmpty())
        return false;
    for (const QChar ch : domain) {
        if (!ch.isLetterOrNumber() && ch != QLatin1Char('.') && ch != QLatin1Char('-'))
            return false;
        // isLetterOrNumber() also accepts letters beyond ASCII, which must not reach the
        // Message-ID.
        if (ch.unicode() >= 0x80)
            return false;
    }
    return true;
}

QByteArray field(const char *name, const QByteArray &value)
{
    // The name has to bring its colon: folded() looks for it to keep the start of the value on the
    // first line. "From:", "To:" and "Cc:" come without a space because mailbox() puts one in
    // front.
    return HeaderText::folded(name + value) + "\r\n";
}

} // namespace

MimeMessage::MimeMessage(bool autoContent, QObject *parent)
    : QObject(parent)
    , m_messageIdLocalPart(newMessageIdLocalPart())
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
    // Content of another kind is reported as a single part.
    if (m_content)
        return {m_content};
    return {};
}

// The content when it is a MimeMultiPart itself; a class derived from it may have rules of its
// own for its parts.
MimeMultiPart *MimeMessage::plainMultiPart() const
{
    // The null test has to come first, since typeid of a dereferenced null pointer throws
    // std::bad_typeid.
    if (m_content && typeid(*m_content) == typeid(MimeMultiPart))
        return static_cast<MimeMultiPart *>(m_content);
    return nullptr;
}

QByteArray MimeMessage::getMessageId() const
{
    const QString address = m_sender ? m_sender->getAddress() : QString();
    // Without an "@", lastIndexOf() gives -1 and the whole address is taken as the domain. A
    // missing sender or an empty address ends up as "localhost".
    const QString domain = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1);
    const QString host = isDomainText(domain) ? domain : QStringLiteral("localhost");
    return '<' + m_messageIdLocalPart + '@' + host.toLatin1() + '>';
}

void MimeMessage::setMessageIdLocalPart(const QByteArray &localPart)
{
    const bool alphanumeric = std::all_of(localPart.cbegin(), localPart.cend(), [](char ch) {
        return QChar::isLetterOrNumber(uchar(ch)) && uchar(ch) < 0x80;
    });
    // all_of() is true for an empty range, so emptiness is tested separately; a refused value
    // leaves the current local part in place.
    if (!localPart.isEmpty() && alphanumeric)
        m_messageIdLocalPart = localPart;
}

QByteArray MimeMessage::newMessageIdLocalPart()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // 16 bytes become 32 hexadecimal digits, a form that setMessageIdLocalPart() accepts.
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

QByteArray MimeMessage::serialize()
{
    QByteArray serialized = headerSection();
    if (m_content)
        serialized += m_content->serialize();
    return serialized;
}

void MimeMessage::writeTo(const MimePart::Sink &sink)
{
    sink(headerSection());
    if (m_content)
        m_content->writeTo(sink);
}

qint64 MimeMessage::writtenSize()
{
    return headerSection().size() + (m_content ? m_content->writtenSize() : 0);
}

QByteArray MimeMessage::headerSection() const
{
    QByteArray header = field("From:", mailbox(m_sender));
    header += field("To:", mailboxList(m_recipientsTo));
    if (!m_recipientsCc.isEmpty())
        header += field("Cc:", mailboxList(m_recipientsCc));
    header += field("Subject: ", encodedText(m_subject, false));
    header += field("Date: ", m_date.toString(Qt::RFC2822Date).toLatin1());
    header += field("Message-ID: ", getMessageId());
    // No blank line follows here: the content's headerSection() goes on with Content-Type and ends
    // the header.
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
        text = ' ' + encodedText(address->getName(), true);
    return text + " <" + address->getAddress().toUtf8() + '>';
}

QByteArray MimeMessage::mailboxList(const QList<EmailAddress *> &addresses) const
{
    QByteArrayList mailboxes;
    for (const EmailAddress *address : addresses)
        mailboxes.append(mailbox(address));
    // Each mailbox begins with a space, so the bare comma yields ", " and leaves folded() a place
    // to break a long list.
    return mailboxes.join(',');
}

// Encoded words when the header encoding asks for them; otherwise whatever form the text needs
// to read back as itself.
QByteArray MimeMessage::encodedText(const QString &text, bool displayName) const
{
    switch (m_headerEncoding) {
    case MimePart::EncBase64:
        return HeaderText::encodedWords(text, HeaderText::WordEncoding::Base64);
    case MimePart::EncQuotedPrintable:
        return HeaderText::encodedWords(text, HeaderText::WordEncoding::Q);
    case MimePart::Enc7Bit:
    case MimePart::Enc8Bit:
        break;
    }
    // A display name shares its field with the address syntax, so one with a comma, such as "Lee,
    // Ann", is quoted to keep it from reading as two mailboxes; a subject needs no quoting.
    return displayName ? HeaderText::phrase(text) : HeaderText::unstructured(text);
}
