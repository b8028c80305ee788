/*
 * Builds mails with the project's MIME classes, serialises them and compares what MimeReadBack
 * finds in the bytes with what went in. Each table-driven slot reads its rows from the slot of the
 * same name plus "_data" through QFETCH, so column names and types have to agree on both sides.
 * Attachment bodies are first written to a temporary directory, because the file parts take a
 * QFile. A failed parse or a wrong part count ends the row before code that relies on it runs.
 */
#include "emailaddress.h"
#include "mimeattachment.h"
#include "mimehtml.h"
#include "mimeinlinefile.h"
#include "mimemessage.h"
#include "mimereadback.h"
#include "mimetext.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

// Serialised mails read back by Python's email package, a MIME parser of its own.
namespace {

// Counts from 0 to 255 `repeats` times over, so everyByteValue(4) gives 1024 bytes. NUL, CR, LF,
// '=' and the bytes above 127 all occur, which are the values an encoder can damage.
QByteArray everyByteValue(int repeats)
{
    QByteArray bytes;
    for (int i = 0; i < 256 * repeats; ++i)
        bytes.append(char(i % 256));
    return bytes;
}

} // namespace

class TestMimeReadBack final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeMessage_data();
    void wholeMessage();
    void quotedPrintableBody_data();
    void quotedPrintableBody();
    void headersAndLongLines_data();
    void headersAndLongLines();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
};

void TestMimeReadBack::initTestCase()
{
    // If this fails, Qt Test runs none of the test functions, which all rely on the directory or
    // would be reported beside its failure.
    QVERIFY(m_dir.isValid());
}

QString TestMimeReadBack::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    // WriteOnly truncates, so a row that reuses a name starts from an empty file. A short write
    // counts as failure as well. qFatal ends the whole run, because QVERIFY returns without a
    // value and can't be used in a function that returns one. The QFile closes on return, which
    // flushes the content before a part opens the path.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMimeReadBack::wholeMessage_data()
{
    QTest::addColumn<int>("headerEncoding");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("senderName");

    QTest::newRow("8bit") << int(MimePart::Enc8Bit) << QStringLiteral("Crash report a b:c")
                          << QStringLiteral("Crash Reporter");
    // In the Q form '_' stands for a space and "?=" ends the encoded word, so both have to be
    // escaped for this subject to come back whole.
    QTest::newRow("quoted-printable") << int(MimePart::EncQuotedPrintable)
                                      << QStringLiteral("Grüße a b:c x?=y_z")
                                      << QStringLiteral("Anna Müller");
    QTest::newRow("base64") << int(MimePart::EncBase64) << QStringLiteral("Grüße a b:c x?=y_z")
                            << QStringLiteral("Anna Müller");
}

void TestMimeReadBack::wholeMessage()
{
    QFETCH(int, headerEncoding);
    QFETCH(QString, subject);
    QFETCH(QString, senderName);
    EmailAddress sender(QStringLiteral("anna@tova.example"), senderName);
    EmailAddress to1(QStringLiteral("ops@tova.example"), QStringLiteral("Ops"));
    EmailAddress to2(QStringLiteral("dev@tova.example"));
    EmailAddress cc(QStringLiteral("lead@tova.example"), QStringLiteral("Lead"));
    EmailAddress bcc(QStringLiteral("audit@tova.example"));
    // The line that starts with a dot must come back with that one dot: doubling it belongs to the
    // SMTP transfer, not to the serialised mail.
    MimeText text(QStringLiteral("Hello\n.line\nÜber"));
    MimeHtml html(QStringLiteral("<p>Hi = there</p>"));
    // The '=' in the markup has to travel as "=3D", or a decoder would take it for the start of an
    // escape.
    html.setEncoding(MimePart::EncQuotedPrintable);
    const QByteArray binary = everyByteValue(4);
    MimeAttachment dump(new QFile(writeFile(QStringLiteral("tovacrash.dmp"), binary)));
    MimeAttachment empty(new QFile(writeFile(QStringLiteral("tovacrash.feature"), {})));
    MimeInlineFile logo(new QFile(writeFile(QStringLiteral("logo.png"), "\x89PNG\r\n")));
    logo.setContentId(QStringLiteral("logo"));
    // The message is given pointers, so the addresses and parts above have to live until
    // serialize() has run. Declared before the message, they are also destroyed after it.
    MimeMessage message;
    message.setSender(&sender);
    message.addTo(&to1);
    message.addTo(&to2);
    message.addCc(&cc);
    message.addBcc(&bcc);
    message.setSubject(subject);
    message.setHeaderEncoding(MimePart::Encoding(headerEncoding));
    for (MimePart *part : std::initializer_list<MimePart *>{&text, &html, &dump, &empty, &logo})
        message.addPart(part);

    MimeReadBack mail;
    QVERIFY2(mail.parseBytes(message.serialize()), qPrintable(mail.errorString()));

    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.contentType(), QStringLiteral("multipart/related"));
    QCOMPARE(mail.header(QStringLiteral("Subject")), subject);
    // The parentheses around the list keep the preprocessor from splitting its commas into further
    // QCOMPARE arguments.
    QCOMPARE(mail.mailboxes(QStringLiteral("From")),
             (QList<MimeReadBack::Mailbox>{{senderName, sender.getAddress()}}));
    QCOMPARE(mail.mailboxes(QStringLiteral("To")),
             (QList<MimeReadBack::Mailbox>{{QStringLiteral("Ops"), to1.getAddress()},
                                           {QString(), to2.getAddress()}}));
    QCOMPARE(mail.mailboxes(QStringLiteral("Cc")),
             (QList<MimeReadBack::Mailbox>{{QStringLiteral("Lead"), cc.getAddress()}}));
    // Bcc recipients must not show up in the bytes that all recipients get, whatever the case of
    // the header name.
    QVERIFY(!mail.headerNames().contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    const QList<MimeReadBack::Part> parts = mail.parts();
    // Has to come before the at() calls below, which need an index in range; on a mismatch
    // QCOMPARE leaves the function.
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts.at(0).contentType, QStringLiteral("text/plain"));
    QCOMPARE(parts.at(0).charset, QStringLiteral("utf-8"));
    // Python hands text bodies back with its own line ends.
    QCOMPARE(parts.at(0).body, QStringLiteral("Hello\n.line\nÜber").toUtf8());
    QCOMPARE(parts.at(1).contentType, QStringLiteral("text/html"));
    QCOMPARE(parts.at(1).body, QByteArray("<p>Hi = there</p>"));
    // These are parts 2 to 4, in the order they were added. Index 2 is the inline logo, so `i < 2`
    // picks out the two attachments.
    const QList<QPair<QString, QByteArray>> files{{QStringLiteral("tovacrash.dmp"), binary},
                                                  {QStringLiteral("tovacrash.feature"), {}},
                                                  {QStringLiteral("logo.png"), "\x89PNG\r\n"}};
    for (int i = 0; i < files.size(); ++i) {
        const MimeReadBack::Part &part = parts.at(2 + i);
        QCOMPARE(part.fileName, files.at(i).first);
        QCOMPARE(part.disposition, QLatin1String(i < 2 ? "attachment" : "inline"));
        QCOMPARE(part.contentType, QStringLiteral("application/octet-stream"));
        QCOMPARE(part.body, files.at(i).second);
    }
}

void TestMimeReadBack::quotedPrintableBody_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("every byte value") << everyByteValue(3);
    // Each '=' becomes the three characters "=3D", 900 in all, so soft breaks are needed and have
    // to fall between escapes.
    QTest::newRow("equals signs only") << QByteArray(300, '=');
    QTest::newRow("one long line") << QByteArray(1000, 'x');
    // Decoders drop blanks at the end of an encoded line. These survive only if the CR LF after
    // them is escaped too, or the blanks themselves are.
    QTest::newRow("trailing spaces before line ends") << QByteArray("a  \r\nb \r\n");
}

// Soft line breaks must vanish in decoding and no escape may be cut in two.
void TestMimeReadBack::quotedPrintableBody()
{
    QFETCH(QByteArray, content);
    MimePart part;
    // A binary type, so that the body can be compared byte for byte without the line end
    // conversion that text bodies go through.
    part.setContentType(QStringLiteral("application/octet-stream"));
    part.setEncoding(MimePart::EncQuotedPrintable);
    part.setContent(content);
    MimeMessage message;
    EmailAddress sender(QStringLiteral("a@tova.example"));
    message.setSender(&sender);
    message.addPart(&part);

    MimeReadBack mail;
    QVERIFY2(mail.parseBytes(message.serialize()), qPrintable(mail.errorString()));

    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.parts().size(), 1);
    QCOMPARE(mail.parts().first().body, content);
}

// What current servers and readers require: Date and Message-ID, encoded words for text beyond
// ASCII, folded header lines, the root's type on multipart/related, no line over 998 octets.
void TestMimeReadBack::headersAndLongLines_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("textEncoding");

    // Rows have to stream exactly the column's type, so the enum value is turned into an int
    // first.
    const int eightBit = MimePart::Enc8Bit;
    // The first line is twice the permitted length. As the text must also come back unchanged, a
    // plain line break in the middle is no way out.
    const QString longLine = QString(2000, QLatin1Char('x')) + QLatin1String("\nshort\n");
    QTest::newRow("plain") << QStringLiteral("Crash report") << QStringLiteral("Crash Reporter")
                           << QStringLiteral("Hello\n") << eightBit;
    QTest::newRow("beyond ASCII") << QStringLiteral("Grüße 崩溃报告 😀")
                                  << QStringLiteral("Anna Müller 😀") << QStringLiteral("Über\n")
                                  << eightBit;
    // Comma, quotes, angle brackets and backslash all have a meaning in an address list; unquoted,
    // this name would be read as several mailboxes or a wrong address.
    QTest::newRow("specials in the name")
        << QStringLiteral("a, b: c (d)") << QStringLiteral("Doe, \"J.\" <x> \\")
        << QStringLiteral("Hi\n") << eightBit;
    QTest::newRow("long subject") << QStringLiteral("report ").repeated(60).trimmed()
                                  << QStringLiteral("Ops") << QStringLiteral("Hi\n") << eightBit;
    // 1200 bytes of UTF-8, more than one encoded word may hold. A split must not fall inside the
    // two bytes of "ü" or the four of the emoji.
    QTest::newRow("long subject beyond ASCII")
        << QStringLiteral("ü😀").repeated(200) << QStringLiteral("Ops ü Müller 😀")
        << QStringLiteral("Hi\n") << eightBit;
    // Without a blank there is nowhere to fold, and written as it is the subject would exceed 998
    // octets.
    QTest::newRow("unbreakable subject") << QString(1500, QLatin1Char('x'))
                                         << QString(60, QLatin1Char('y'))
                                         << QStringLiteral("Hi\n") << eightBit;
    // Written as plain text, this would be decoded by the reader and come back as "Hi".
    QTest::newRow("encoded-word lookalikes")
        << QStringLiteral("=?utf-8?B?SGk=?=") << QStringLiteral("=?utf-8?B?SGk=?=")
        << QStringLiteral("Hi\n") << eightBit;
    QTest::newRow("8bit line over 998 octets") << QStringLiteral("Long") << QStringLiteral("Ops")
                                               << longLine << eightBit;
    QTest::newRow("7bit line over 998 octets") << QStringLiteral("Long") << QStringLiteral("Ops")
                                               << longLine << int(MimePart::Enc7Bit);
}

void TestMimeReadBack::headersAndLongLines()
{
    QFETCH(QString, subject);
    QFETCH(QString, senderName);
    QFETCH(QString, text);
    QFETCH(int, textEncoding);
    EmailAddress sender(QStringLiteral("report@tova.example"), senderName);
    EmailAddress to(QStringLiteral("ops@tova.example"), senderName);
    MimeText textPart(text);
    textPart.setEncoding(MimePart::Encoding(textEncoding));
    // The log is sent as 8bit below, so its 1500 character line puts an attachment under the same
    // limit as the text.
    const QByteArray logLines = QByteArray(1500, 'l') + "\n" + QByteArray(10, 'm') + "\n";
    MimeAttachment log(new QFile(writeFile(QStringLiteral("tovacrash.log"), logLines)));
    log.setEncoding(MimePart::Enc8Bit);
    MimeMessage message;
    message.setSender(&sender);
    message.addTo(&to);
    message.setSubject(subject);
    message.setDate(QDateTime(QDate(2026, 12, 15), QTime(21, 48), QTimeZone::utc()));
    message.addPart(&textPart);
    message.addPart(&log);

    // Serialised once, so that the line lengths checked at the end belong to the same bytes the
    // parser read.
    const QByteArray serialized = message.serialize();
    MimeReadBack mail;
    QVERIFY2(mail.parseBytes(serialized), qPrintable(mail.errorString()));

    QCOMPARE(mail.defects(), QStringList());
    QCOMPARE(mail.header(QStringLiteral("Subject")), subject);
    QCOMPARE(mail.mailboxes(QStringLiteral("From")),
             (QList<MimeReadBack::Mailbox>{{senderName, sender.getAddress()}}));
    QCOMPARE(mail.mailboxes(QStringLiteral("To")),
             (QList<MimeReadBack::Mailbox>{{senderName, to.getAddress()}}));
    QCOMPARE(mail.date(), QStringLiteral("2026-12-15T21:48:00+00:00"));
    QCOMPARE(mail.header(QStringLiteral("Message-ID")).toLatin1(), message.getMessageId());
    // The root is the first part added, here the text.
    QCOMPARE(mail.contentParameter(QStringLiteral("type")), QStringLiteral("text/plain"));
    QCOMPARE(mail.parts().size(), 2);
    QCOMPARE(mail.parts().at(0).body, text.toUtf8());
    QCOMPARE(mail.parts().at(1).body, logLines);
    // Splitting at LF leaves the CR on the line, hence the one extra octet. A failure prints just
    // the first 100.
    for (const QByteArray &line : serialized.split('\n'))
        QVERIFY2(line.size() <= 998 + 1, line.left(100).constData());
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMimeReadBack)
#include "tst_mimereadback.moc"
