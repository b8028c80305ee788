/*
 * Folds encoded text into lines, copying Base64 in runs and quoted-printable character by
 * character. Both folders append to the caller's output and keep their place in the caller's
 * column, so a body may arrive in blocks of any size; format() is the one-block case, starting at
 * column 0. foldedBase64Size() must follow the same rules as foldBase64().
 */
#include "mimecontentformatter.h"

#include <algorithm>

MimeContentFormatter::MimeContentFormatter(int maxLength, QObject *parent)
    : QObject(parent)
    , m_maxLength(maxLength)
{}

QByteArray MimeContentFormatter::format(const QByteArray &text, bool quotedPrintable) const
{
    QByteArray output;
    int column = 0;
    formatInto(output, text, quotedPrintable, column);
    return output;
}

void MimeContentFormatter::formatInto(QByteArray &output, const QByteArray &text,
                                      bool quotedPrintable, int &column) const
{
    if (quotedPrintable)
        foldQuotedPrintable(output, text, column);
    else
        foldBase64(output, text, column);
}

qint64 MimeContentFormatter::foldedBase64Size(qint64 bytes) const
{
    const qint64 characters = (bytes + 2) / 3 * 4;
    if (characters == 0)
        return 0;
    // Breaks stand between lines only: with a length of 76, 58 bytes give 80 characters on 2
    // lines, so 82 octets.
    const qint64 lines = (characters + m_maxLength - 1) / m_maxLength;
    return characters + 2 * (lines - 1);
}

void MimeContentFormatter::foldBase64(QByteArray &output, const QByteArray &text,
                                      int &column) const
{
    // Whole runs up to the line end are copied at once: bodies can be many megabytes.
    qsizetype position = 0;
    while (position < text.size()) {
        // Breaking only when more text follows leaves a full last line without a line end.
        if (column >= m_maxLength) {
            output.append("\r\n");
            column = 0;
        }
        // At least one character is taken, so the loop advances even if the maximum length is zero
        // or negative.
        const qsizetype run = std::min<qsizetype>(std::max(1, m_maxLength - column),
                                                  text.size() - position);
        output.append(text.constData() + position, run);
        column += int(run);
        position += run;
    }
}

void MimeContentFormatter::foldQuotedPrintable(QByteArray &output, const QByteArray &text,
                                               int &column) const
{
    for (const char ch : text) {
        ++column;
        if (ch == '\n') {
            output.append(ch);
            column = 0;
            continue;
        }
        // The column already counts ch. With 76, "=" is accepted up to column 73, which leaves 74
        // and 75 for its digits and 76 for a soft break.
        if (column > m_maxLength - 1 || (ch == '=' && column > m_maxLength - 3)) {
            output.append("=\r\n");
            column = 1;
        }
        output.append(ch);
    }
}
