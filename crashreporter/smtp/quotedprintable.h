#pragma once

#include <QByteArray>
#include <QObject>

// Quoted-printable encoding of bodies and of "Q" encoded words in header lines.
class QuotedPrintable final : public QObject
{
    Q_OBJECT

public:
    // Printable ASCII and space stay as they are; every other byte and "=" become "=" and two
    // upper-case hexadecimal digits. No line breaks are inserted.
    static QByteArray encode(const QByteArray &input);
    // The text of an encoded word ("=?utf-8?Q?...?="): as encode(), with spaces written as "_"
    // and ":" as "=3A". "?" and "_" are escaped as well, since inside an encoded word they would
    // end the word early or read back as a space.
    static QByteArray encodeWord(const QByteArray &input);
};
