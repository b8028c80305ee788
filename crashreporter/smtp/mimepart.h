#pragma once

#include "mimecontentformatter.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <functional>

class BodyEncoder;

// One MIME entity: its header lines and its body in a transfer encoding. The serialised form is
// built by prepare() and kept; serialize() builds it only the first time.
class MimePart : public QObject
{
    Q_OBJECT

public:
    enum Encoding { Enc7Bit, Enc8Bit, EncBase64, EncQuotedPrintable };
    Q_ENUM(Encoding)

    explicit MimePart(QObject *parent = nullptr);

    void setHeader(const QString &header) { m_header = header; }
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
    // The same bytes as serialize(), in pieces that share the parts' buffers: a message with a
    // large attachment is sent from these without being copied into one array.
    QByteArrayList serializedPieces();
    virtual void prepare();

    static QByteArray joined(const QByteArrayList &pieces);

protected:
    // Builds the serialised form from the header and the body that writeBody feeds in.
    void serializeWith(const std::function<void(BodyEncoder &)> &writeBody);
    // The extra header lines written after the standard ones.
    virtual QString headerLines() const { return m_header; }
    void setBoundary(const QString &boundary) { m_boundary = boundary; }

private:
    QByteArray headerSection() const;

    QString m_header;
    QByteArray m_content;
    QString m_contentId;
    QString m_contentName;
    QString m_contentType;
    QString m_charset;
    QString m_boundary;
    Encoding m_encoding = Enc7Bit;
    QByteArrayList m_serialized;
    bool m_prepared = false;
    MimeContentFormatter m_formatter;
};
