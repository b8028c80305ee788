#pragma once

#include <QByteArray>
#include <QObject>

// Folds an encoded body into lines of at most maxLength characters.
class MimeContentFormatter final : public QObject
{
    Q_OBJECT

public:
    explicit MimeContentFormatter(int maxLength = 76, QObject *parent = nullptr);

    void setMaxLength(int maxLength) { m_maxLength = maxLength; }
    int getMaxLength() const { return m_maxLength; }

    // Base64 text is cut into lines of maxLength; quoted-printable text gets soft line breaks
    // ("=" CR LF) so that a line holds at most maxLength - 1 characters and an escape ("=XY")
    // never straddles two lines. No line break follows the last line.
    QByteArray format(const QByteArray &text, bool quotedPrintable = false) const;

    // The same folding for text that arrives in blocks: column carries the position within the
    // current line from one call to the next and starts at 0.
    void formatInto(QByteArray &output, const QByteArray &text, bool quotedPrintable,
                    int &column) const;
    // The length of the folded Base64 text of so many bytes.
    qint64 foldedBase64Size(qint64 bytes) const;

private:
    void foldBase64(QByteArray &output, const QByteArray &text, int &column) const;
    void foldQuotedPrintable(QByteArray &output, const QByteArray &text, int &column) const;

    int m_maxLength;
};
