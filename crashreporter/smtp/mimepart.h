#pragma once

#include "mimecontentformatter.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class BodyEncoder;

// One MIME entity: its header lines and its body in a transfer encoding. writeTo() writes it
// block by block, reading files only then; serialize() keeps the whole serialised form, built
// by prepare() the first time.
class MimePart : public QObject
{
    Q_OBJECT

public:
    enum Encoding { Enc7Bit, Enc8Bit, EncBase64, EncQuotedPrintable };
    Q_ENUM(Encoding)
    // Takes each block of serialised bytes as it is written.
    using Sink = std::function<void(const QByteArray &)>;

    explicit MimePart(QObject *parent = nullptr);

    // Replaces the extra header lines with this one.
    void setHeader(const QString &header);
    QString getHeader() const { return m_header; }
    void addHeaderLine(const QString &line);
    void setContent(const QByteArray &content) { m_content = content; }
    QByteArray getContent() const { return m_content; }
    void setContentId(const QString &contentId);
    QString getContentId() const { return m_contentId; }
    void setContentName(const QString &contentName);
    QString getContentName() const { return m_contentName; }
    void setContentType(const QString &contentType);
    QString getContentType() const { return m_contentType; }
    void setCharset(const QString &charset);
    QString getCharset() const { return m_charset; }
    void setEncoding(Encoding encoding) { m_encoding = encoding; }
    Encoding getEncoding() const { return m_encoding; }
    MimeContentFormatter &getContentFormatter() { return m_formatter; }
    // Set only on multiparts.
    QString getBoundary() const { return m_boundary; }

    QByteArray serialize();
    virtual void prepare();
    // Writes the serialised form afresh, never holding more than a block of the body.
    virtual void writeTo(const Sink &sink);
    // The number of bytes writeTo() writes now; it reads files only where their size does not
    // tell it.
    virtual qint64 writtenSize();

protected:
    // The extra header lines written after the standard ones.
    virtual QString headerLines() const { return m_header; }
    // Parameters added to the Content-Type line after the standard ones.
    virtual QString typeParameters() const { return QString(); }
    // The encoding the body goes out in: a 7bit or 8bit body with a line too long for SMTP is
    // sent quoted-printable.
    virtual Encoding transferEncoding() const;
    virtual void writeBody(BodyEncoder &body);
    void setBoundary(const QString &boundary) { m_boundary = boundary; }
    // The header lines and the empty line that ends them.
    QByteArray headerSection(Encoding encoding) const;

private:

    QString m_header;
    QByteArray m_content;
    QString m_contentId;
    QString m_contentName;
    QString m_contentType;
    QString m_charset;
    QString m_boundary;
    Encoding m_encoding = Enc7Bit;
    QByteArray m_serialized;
    bool m_prepared = false;
    MimeContentFormatter m_formatter;
};
