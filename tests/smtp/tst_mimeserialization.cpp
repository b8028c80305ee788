/*
 * Checks the exact bytes that the MIME classes write, from the small encoders up to a whole mail.
 * The lower tests feed QuotedPrintable, MimeContentFormatter and BodyEncoder directly; the others
 * set up parts or messages and compare the result of serialize() or writeTo(). Values that differ
 * from run to run, the boundary and the Message-ID, are asked from the object and put into the
 * expected text. Parts and addresses are handed over as pointers, so each test keeps them alive
 * until the message has been written. Files for attachments go into a temporary directory shared
 * by the tests.
 */
#include "bodyencoder.h"
#include "emailaddress.h"
#include "mimeattachment.h"
#include "mimecontentformatter.h"
#include "mimehtml.h"
#include "mimeinlinefile.h"
#include "mimemessage.h"
#include "mimemultipart.h"
#include "mimetext.h"
#include "quotedprintable.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>
#include <vector>

namespace {

// Steps by 7 modulo 256: 3, 10, 17 and so on, with 255 at index 36 followed by 6. As 7 and 256
// share no factor, no value repeats within 256 bytes, so lost or swapped bytes show up in a
// comparison. The buffer may start uninitialised because the loop sets each byte; size 0 gives an
// empty array.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) % 256);
    return bytes;
}

// Ends with the blank line, so what follows in a serialised part is the body. The comparison is
// case sensitive: attachments write "disposition" with a small d, inline files with a capital one.
// The name ties this header to files called blob.bin.
const QByteArray attachmentHeader = "Content-Type: application/octet-stream; name=\"blob.bin\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n"
                                    "Content-disposition: attachment\r\n"
                                    "\r\n";

// The addresses of a table row, written "name|address"; they live as long as the holder.
class Addresses
{
public:
    // Splits at the first bar, so "|a@x" gives an empty name and the address "a@x". The pointer
    // returned stays valid while more addresses are made: when the vector grows it moves the
    // unique_ptrs, not the EmailAddress objects they own.
    EmailAddress *make(const QString &nameAndAddress)
    {
        const QString name = nameAndAddress.section(QLatin1Char('|'), 0, 0);
        const QString address = nameAndAddress.section(QLatin1Char('|'), 1);
        m_addresses.push_back(std::make_unique<EmailAddress>(address, name));
        return m_addresses.back().get();
    }

private:
    std::vector<std::unique_ptr<EmailAddress>> m_addresses;
};

// Adds nothing to its base. The addPart test uses it to show that a message adds parts to a
// content that is exactly a MimeMultiPart, not to one of a derived class.
class DerivedMultiPart final : public MimeMultiPart
{};

} // namespace

class TestMimeSerialization final : public QObject
{
    Q_OBJECT

private slots:
    void base64Attachment_data();
    void base64Attachment();
    void dispositionWrittenOnce_data();
    void dispositionWrittenOnce();
    void quotedPrintableEncode_data();
    void quotedPrintableEncode();
    void formatter_data();
    void formatter();
    void bodyEncoder_data();
    void bodyEncoder();
    void textPart_data();
    void textPart();
    void partHeader_data();
    void partHeader();
    void setHeaderKeepsOneLine();
    void boundaryIsRandom();
    void messageHeader_data();
    void messageHeader();
    void crashReportMessage();
    void writtenSizeIsExact_data();
    void writtenSizeIsExact();
    void addPart_data();
    void addPart();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
};

QString TestMimeSerialization::writeFile(const QString &name, const QByteArray &content)
{
    // A name used again, such as blob.bin in each row of base64Attachment, is truncated and
    // written anew.
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestMimeSerialization::base64Attachment_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QList<int>>("lineLengths");

    // An empty file and one that can't be opened give the same result, an attachment without body
    // lines.
    QTest::newRow("empty file") << 0 << true << QList<int>{};
    QTest::newRow("missing file") << 0 << false << QList<int>{};
    QTest::newRow("1 byte") << 1 << true << QList<int>{4};
    // Base64 turns 3 bytes into 4 characters, so 57 bytes fill one line of 76. The 58th byte needs
    // a second line, where it is padded to 4 characters.
    QTest::newRow("57 bytes") << 57 << true << QList<int>{76};
    QTest::newRow("58 bytes") << 58 << true << QList<int>{76, 4};
    QTest::newRow("114 bytes") << 114 << true << QList<int>{76, 76};
}

void TestMimeSerialization::base64Attachment()
{
    QFETCH(int, size);
    QFETCH(bool, fileExists);
    QFETCH(QList<int>, lineLengths);
    const QByteArray content = patternBytes(size);
    // The directory "missing" is never created, so opening that path fails. Those rows have size
    // 0, which makes the expected content empty as well.
    const QString path = fileExists ? writeFile(QStringLiteral("blob.bin"), content)
                                    : m_dir.filePath(QStringLiteral("missing/blob.bin"));

    MimeAttachment attachment(new QFile(path));
    const QByteArray serialized = attachment.serialize();

    QVERIFY(serialized.startsWith(attachmentHeader));
    QVERIFY(serialized.endsWith("\r\n"));
    // Cuts off the header and the CR LF that closes the part, leaving the Base64 lines with the
    // breaks between them.
    const QByteArray body = serialized.mid(attachmentHeader.size()).chopped(2);
    QList<int> lengths;
    // Splitting at LF leaves a CR on each line but the last, and it must not count towards the
    // length.
    for (const QByteArray &line : body.split('\n'))
        lengths.append(int(line.endsWith('\r') ? line.size() - 1 : line.size()));
    // split() returns one empty element for an empty body, which would be counted as a line of
    // length 0.
    if (body.isEmpty())
        lengths.clear();
    QCOMPARE(lengths, lineLengths);
    // fromBase64 skips characters outside its alphabet by default, so the line breaks need not be
    // removed first.
    QCOMPARE(QByteArray::fromBase64(body), content);
}

void TestMimeSerialization::dispositionWrittenOnce_data()
{
    QTest::addColumn<bool>("inlineFile");
    QTest::addColumn<QByteArray>("dispositionLine");

    QTest::newRow("attachment") << false << QByteArray("Content-disposition: attachment\r\n");
    QTest::newRow("inline") << true << QByteArray("Content-Disposition: inline\r\n");
}

void TestMimeSerialization::dispositionWrittenOnce()
{
    QFETCH(bool, inlineFile);
    QFETCH(QByteArray, dispositionLine);
    auto *file = new QFile(writeFile(QStringLiteral("picture.png"), "png"));
    std::unique_ptr<MimeFile> part;
    if (inlineFile)
        part = std::make_unique<MimeInlineFile>(file);
    else
        part = std::make_unique<MimeAttachment>(file);

    // Calls prepare() once before the first serialisation and twice more before the second. If it
    // added its header line anew each time, the two results would differ.
    part->prepare();
    const QByteArray first = part->serialize();
    part->prepare();
    part->prepare();

    QCOMPARE(part->serialize(), first);
    QCOMPARE(first.count(dispositionLine), 1);
    // The disposition line has to follow the transfer encoding directly and be the last one before
    // the blank line.
    QVERIFY(first.contains("Content-Transfer-Encoding: base64\r\n" + dispositionLine + "\r\n"));
}

void TestMimeSerialization::quotedPrintableEncode_data()
{
    // "body" is the form for part content, "word" the stricter one for encoded words in headers.
    // The word form writes a space as '_' and so has to escape a real underscore, and it also
    // escapes '?' and ':'.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("word");

    QTest::newRow("printable") << QByteArray("Az09 ~!") << QByteArray("Az09 ~!")
                               << QByteArray("Az09_~!");
    QTest::newRow("equals sign") << QByteArray("a=b") << QByteArray("a=3Db")
                                 << QByteArray("a=3Db");
    // Line ends are escaped like other control characters, so encode() itself puts out no line
    // breaks. Breaking long lines is left to MimeContentFormatter.
    QTest::newRow("controls") << QByteArray("\t\r\n") << QByteArray("=09=0D=0A")
                              << QByteArray("=09=0D=0A");
    QTest::newRow("high bytes") << QByteArray("\x7f\x80\xff") << QByteArray("=7F=80=FF")
                                << QByteArray("=7F=80=FF");
    QTest::newRow("space and colon") << QByteArray("a b:c") << QByteArray("a b:c")
                                     << QByteArray("a_b=3Ac");
    // The body form escapes just the '=' here. In the word form '?' must go too, since "?=" would
    // close the encoded word.
    QTest::newRow("question mark and underscore")
        << QByteArray("x?=y_z") << QByteArray("x?=3Dy_z") << QByteArray("x=3F=3Dy=5Fz");
}

void TestMimeSerialization::quotedPrintableEncode()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, word);

    QCOMPARE(QuotedPrintable::encode(input), body);
    QCOMPARE(QuotedPrintable::encodeWord(input), word);
}

void TestMimeSerialization::formatter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("quotedPrintable");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray a75(75, 'a');
    QTest::newRow("base64 one line") << QByteArray(76, 'A') << false << QByteArray(76, 'A');
    QTest::newRow("base64 one more") << QByteArray(77, 'A') << false
                                     << QByteArray(76, 'A') + "\r\nA";
    // 152 characters are exactly two lines. The break stands between lines only; whoever writes
    // the part adds the closing one.
    QTest::newRow("base64 two lines, no break after the last")
        << QByteArray(152, 'A') << false << QByteArray(76, 'A') + "\r\n" + QByteArray(76, 'A');
    // A quoted-printable line holds 75 characters at most, because the '=' of a soft break has to
    // fit as the 76th.
    QTest::newRow("qp 75 characters fit") << a75 << true << a75;
    QTest::newRow("qp 76th character moves") << a75 + 'b' << true << a75 + "=\r\nb";
    // 72 characters and the 3 of the escape make exactly 75, so nothing moves.
    QTest::newRow("qp escape ending at 75 stays")
        << QByteArray(72, 'a') + "=3D" << true << QByteArray(72, 'a') + "=3D";
    // After 73 characters the escape would end at 76. It moves to the next line as a whole, since
    // a soft break inside "=3D" would leave something no decoder can read.
    QTest::newRow("qp escape starting at 74 moves")
        << QByteArray(73, 'a') + "=3D" << true << QByteArray(73, 'a') + "=\r\n=3D";
    QTest::newRow("qp escape starting at 75 moves")
        << QByteArray(74, 'a') + "=3Db" << true << QByteArray(74, 'a') + "=\r\n=3Db";
    // Without the restart, the count would reach 75 after five more characters and put a soft
    // break into the second line, which fits by itself.
    QTest::newRow("qp line feed restarts the count")
        << QByteArray(70, 'a') + '\n' + a75 << true << QByteArray(70, 'a') + '\n' + a75;
}

void TestMimeSerialization::formatter()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, quotedPrintable);
    QFETCH(QByteArray, expected);

    QCOMPARE(MimeContentFormatter(76).format(text, quotedPrintable), expected);
}

void TestMimeSerialization::bodyEncoder_data()
{
    QTest::addColumn<int>("encoding");
    // Each list element is one write() call, so the rows also show what has to be remembered from
    // one block to the next.
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("bare LF") << int(MimePart::Enc8Bit) << QByteArrayList{"a\nb"}
                             << QByteArray("a\r\nb");
    QTest::newRow("bare CR") << int(MimePart::Enc8Bit) << QByteArrayList{"a\rb"}
                             << QByteArray("a\r\nb");
    QTest::newRow("CR LF kept") << int(MimePart::Enc8Bit) << QByteArrayList{"a\r\n\r\nb"}
                                << QByteArray("a\r\n\r\nb");
    QTest::newRow("7bit empty lines") << int(MimePart::Enc7Bit) << QByteArrayList{"\n\n"}
                                      << QByteArray("\r\n\r\n");
    // A CR at the end of a block is ambiguous until the next byte or finish() arrives. Followed by
    // LF it is one line end, not two; followed by anything else, or by nothing, it still becomes a
    // full CR LF, as the next two rows show.
    QTest::newRow("CR LF split between blocks") << int(MimePart::Enc8Bit)
                                                << QByteArrayList{"a\r", "\nb"}
                                                << QByteArray("a\r\nb");
    QTest::newRow("CR alone at a block end") << int(MimePart::Enc8Bit)
                                             << QByteArrayList{"a\r", "b"}
                                             << QByteArray("a\r\nb");
    QTest::newRow("CR at the very end") << int(MimePart::Enc8Bit) << QByteArrayList{"a\r"}
                                        << QByteArray("a\r\n");
    // The length is given because the literal contains a NUL, at which a plain conversion would
    // stop. The block after it is dropped too, not just the rest of the first.
    QTest::newRow("zero byte ends the body") << int(MimePart::Enc8Bit)
                                             << QByteArrayList{QByteArray("ab\0cd", 5), "ef"}
                                             << QByteArray("ab");
    // The blocks are 1, 2, 4 and 51 bytes long. Base64 works on groups of 3, so bytes left over
    // have to be carried into the next block: after the third block, 7 bytes in, one is pending.
    // The output must equal encoding all 58 bytes at once, with padding at the very end only.
    const QByteArray bytes = patternBytes(58);
    QTest::newRow("base64 in uneven blocks")
        << int(MimePart::EncBase64)
        << QByteArrayList{bytes.left(1), bytes.mid(1, 2), bytes.mid(3, 4), bytes.mid(7)}
        << MimeContentFormatter(76).format(bytes.toBase64());
    // The second block starts at column 70, so five more characters fit before the soft break.
    // Counting from 0 for each block would put all ten on one line of 80.
    QTest::newRow("quoted-printable column carried over")
        << int(MimePart::EncQuotedPrintable)
        << QByteArrayList{QByteArray(70, 'a'), QByteArray(10, 'b')}
        << QByteArray(70, 'a') + QByteArray(5, 'b') + "=\r\n" + QByteArray(5, 'b');
}

void TestMimeSerialization::bodyEncoder()
{
    QFETCH(int, encoding);
    QFETCH(QByteArrayList, blocks);
    QFETCH(QByteArray, expected);
    MimeContentFormatter formatter(76);
    QByteArray output;
    // Joins the blocks as they come, so the rows fix the bytes but not how the encoder cuts them
    // up.
    const MimePart::Sink sink = [&output](const QByteArray &block) { output += block; };
    BodyEncoder encoder(MimePart::Encoding(encoding), formatter, sink);

    for (const QByteArray &block : blocks)
        encoder.write(block);
    // Padding and a pending CR can only be settled once the end is known, so the output is
    // complete only after this call.
    encoder.finish();

    QCOMPARE(output, expected);
}

void TestMimeSerialization::textPart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("body");

    // The literal is split before the 'e' because that is a hex digit too, and "\x9fe" would be
    // read as a single escape.
    QTest::newRow("8bit utf-8") << QStringLiteral("Grüße\nzwei") << int(MimePart::Enc8Bit)
                                << QByteArray("Gr\xc3\xbc\xc3\x9f" "e\r\nzwei");
    // In quoted-printable the line end of the text is sent as "=0D=0A", not as a break in the
    // body.
    QTest::newRow("quoted-printable") << QStringLiteral("a=b ü\r\n")
                                      << int(MimePart::EncQuotedPrintable)
                                      << QByteArray("a=3Db =C3=BC=0D=0A");
    QTest::newRow("base64") << QStringLiteral("hi") << int(MimePart::EncBase64)
                            << QByteArray("aGk=");
}

void TestMimeSerialization::textPart()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(QByteArray, body);
    MimeText part(text);
    part.setEncoding(MimePart::Encoding(encoding));
    // Indexed by the enum value, so the order of the names has to match that of
    // MimePart::Encoding.
    const QByteArray encodingName = QByteArrayList{"7bit", "8bit", "base64",
                                                   "quoted-printable"}.at(encoding);

    QCOMPARE(part.serialize(), "Content-Type: text/plain; charset=utf-8\r\n"
                               "Content-Transfer-Encoding: " + encodingName + "\r\n"
                               "\r\n" + body + "\r\n");
}

void TestMimeSerialization::partHeader_data()
{
    QTest::addColumn<QString>("contentId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("headerLine");
    QTest::addColumn<QByteArray>("expected");

    // The lines come in this fixed order, with lines added by addHeaderLine last. Encoding 7bit is
    // what a part has when none is set.
    QTest::newRow("every field in order")
        << QStringLiteral("logo") << QStringLiteral("logo.png") << QStringLiteral("X-Tag: 1")
        << QByteArray("Content-Type: image/png; name=\"logo.png\"; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n"
                      "Content-ID: <logo>\r\n"
                      "X-Tag: 1\r\n"
                      "\r\n"
                      "body\r\n");
    // A line break inside a value would start a header line of its own. Only the break characters
    // are dropped: the '>' in the content id stays, which gives "<logo>X-Evil: 1>" on a single
    // line.
    QTest::newRow("line breaks removed from values")
        << QStringLiteral("logo>\r\nX-Evil: 1") << QStringLiteral("a\n.png")
        << QStringLiteral("X-Tag: 1\r\nX-Evil: 2")
        << QByteArray("Content-Type: image/png; name=\"a.png\"; charset=utf-8\r\n"
                      "Content-Transfer-Encoding: 7bit\r\n"
                      "Content-ID: <logo>X-Evil: 1>\r\n"
                      "X-Tag: 1X-Evil: 2\r\n"
                      "\r\n"
                      "body\r\n");
}

void TestMimeSerialization::partHeader()
{
    QFETCH(QString, contentId);
    QFETCH(QString, name);
    QFETCH(QString, headerLine);
    QFETCH(QByteArray, expected);
    MimePart part;
    part.setContentType(QStringLiteral("image/png"));
    part.setContentName(name);
    part.setCharset(QStringLiteral("utf-8"));
    part.setContentId(contentId);
    part.addHeaderLine(headerLine);
    part.setContent("body");

    QCOMPARE(part.serialize(), expected);
}

void TestMimeSerialization::setHeaderKeepsOneLine()
{
    MimePart part;
    part.setContentType(QStringLiteral("text/plain"));
    part.setContent("body");

    // Both breaks in the text are removed and one CR LF is put at the end, so two lines given in
    // one call become a single header line.
    part.setHeader(QStringLiteral("X-Tag: 1\r\nX-Evil: 2\n"));

    QCOMPARE(part.getHeader(), QStringLiteral("X-Tag: 1X-Evil: 2\r\n"));
    QVERIFY(part.serialize().endsWith("\r\nX-Tag: 1X-Evil: 2\r\n\r\nbody\r\n"));
}

// Takes the boundary of 100 new multiparts and expects 32 lower-case hex digits each time and no
// value twice. Nested multiparts depend on this, since a reader that finds the same boundary in
// both could not tell where the inner one ends.
void TestMimeSerialization::boundaryIsRandom()
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> boundaries;
    for (int i = 0; i < 100; ++i) {
        const QString boundary = MimeMultiPart().getBoundary();
        QVERIFY2(form.match(boundary).hasMatch(), qPrintable(boundary));
        boundaries.insert(boundary);
    }
    QCOMPARE(boundaries.size(), 100);
}

void TestMimeSerialization::messageHeader_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QStringList>("to");
    QTest::addColumn<QStringList>("cc");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<int>("headerEncoding");
    QTest::addColumn<QByteArray>("expected");

    // An int to match the column. The plain literals below fit the QString columns because Qt Test
    // converts them from UTF-8.
    const int plain = MimePart::Enc8Bit;
    QTest::newRow("sender without name")
        << "|a@x.example" << QStringList{"|b@x.example"} << QStringList() << "Hi" << plain
        << QByteArray("From: <a@x.example>\r\nTo: <b@x.example>\r\nSubject: Hi\r\n");
    QTest::newRow("names as they are")
        << "Anna|a@x" << QStringList{"Bob|b@x"} << QStringList() << "Hi" << plain
        << QByteArray("From: Anna <a@x>\r\nTo: Bob <b@x>\r\nSubject: Hi\r\n");
    QTest::newRow("two To without names")
        << "|a@x" << QStringList{"|b@x", "|c@x"} << QStringList() << "Hi" << plain
        << QByteArray("From: <a@x>\r\nTo: <b@x>, <c@x>\r\nSubject: Hi\r\n");
    // The To line is written even when it is empty, whereas Cc appears only if there is such a
    // recipient.
    QTest::newRow("no To") << "|a@x" << QStringList() << QStringList() << "Hi" << plain
                           << QByteArray("From: <a@x>\r\nTo:\r\nSubject: Hi\r\n");
    QTest::newRow("Cc present")
        << "|a@x" << QStringList{"|b@x"} << QStringList{"Carl|c@x", "|d@x"} << "Hi" << plain
        << QByteArray("From: <a@x>\r\nTo: <b@x>\r\nCc: Carl <c@x>, <d@x>\r\nSubject: Hi\r\n");
    QTest::newRow("Q subject") << "|a@x" << QStringList{"|b@x"} << QStringList() << "a b:c"
                               << int(MimePart::EncQuotedPrintable)
                               << QByteArray("From: <a@x>\r\nTo: <b@x>\r\n"
                                             "Subject: =?utf-8?Q?a_b=3Ac?=\r\n");
    // With an encoding chosen, even plain ASCII such as "Hi" becomes an encoded word. The address
    // in angle brackets stays as it is, since encoded words are not allowed there.
    QTest::newRow("Q names") << "Anna Müller|a@x" << QStringList{"B:b|b@x"} << QStringList()
                             << "Hi" << int(MimePart::EncQuotedPrintable)
                             << QByteArray("From: =?utf-8?Q?Anna_M=C3=BCller?= <a@x>\r\n"
                                           "To: =?utf-8?Q?B=3Ab?= <b@x>\r\n"
                                           "Subject: =?utf-8?Q?Hi?=\r\n");
    // "QW5uYQ==" is "Anna" and "YSBiOmM=" is "a b:c". The recipient has no name, so no empty
    // encoded word is put before the address.
    QTest::newRow("B subject and names")
        << "Anna|a@x" << QStringList{"|b@x"} << QStringList() << "a b:c"
        << int(MimePart::EncBase64)
        << QByteArray("From: =?utf-8?B?QW5uYQ==?= <a@x>\r\nTo: <b@x>\r\n"
                      "Subject: =?utf-8?B?YSBiOmM=?=\r\n");
    // The header encoding is 8bit here, yet text beyond ASCII still goes out as Base64 words,
    // because raw UTF-8 is not valid in a classic mail header.
    QTest::newRow("text beyond ASCII as encoded words")
        << "Anna Müller|a@x" << QStringList{"|b@x"} << QStringList() << "Grüße" << plain
        << QByteArray("From: =?utf-8?B?QW5uYSBNw7xsbGVy?= <a@x>\r\nTo: <b@x>\r\n"
                      "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n");
    // The name is Doe, "J\" without the C++ escapes. Inside the quoted string each quote and each
    // backslash gets a backslash in front. For "J. Doe" the dot alone is reason enough to quote.
    QTest::newRow("specials in a name quoted")
        << "Doe, \"J\\\"|a@x" << QStringList{"J. Doe|b@x"} << QStringList() << "Hi" << plain
        << QByteArray("From: \"Doe, \\\"J\\\\\\\"\" <a@x>\r\nTo: \"J. Doe\" <b@x>\r\n"
                      "Subject: Hi\r\n");
    // Left as it is, a reader might try to decode the subject. Encoding it, though it is plain
    // ASCII, keeps the characters.
    QTest::newRow("what looks like an encoded word stays text")
        << "|a@x" << QStringList{"|b@x"} << QStringList() << "=?x?=" << plain
        << QByteArray("From: <a@x>\r\nTo: <b@x>\r\nSubject: =?utf-8?B?PT94Pz0=?=\r\n");
    // Joined without its break, the name is "EveX-Evil: 1", and the colon then makes it a quoted
    // string. The recipient's second line ends up inside the angle brackets and "Bcc:" inside the
    // subject, so neither begins a line.
    QTest::newRow("line breaks removed")
        << "Eve\nX-Evil: 1|a@x\r\n" << QStringList{"|b@x\r\nRCPT TO: <e@x>"} << QStringList()
        << "Hi\r\nBcc: e@x" << plain
        << QByteArray("From: \"EveX-Evil: 1\" <a@x>\r\nTo: <b@xRCPT TO: <e@x>>\r\n"
                      "Subject: HiBcc: e@x\r\n");
}

void TestMimeSerialization::messageHeader()
{
    QFETCH(QString, sender);
    QFETCH(QStringList, to);
    QFETCH(QStringList, cc);
    QFETCH(QString, subject);
    QFETCH(int, headerEncoding);
    QFETCH(QByteArray, expected);
    Addresses addresses;
    MimeText text(QStringLiteral("body"));
    MimeMessage message(false);
    // The text part itself is the content, so the expected mail ends with text.serialize() and has
    // no multipart header or boundary.
    message.setContent(&text);
    message.setSender(addresses.make(sender));
    for (const QString &recipient : to)
        message.addRecipient(addresses.make(recipient), MimeMessage::To);
    for (const QString &recipient : cc)
        message.addRecipient(addresses.make(recipient), MimeMessage::Cc);
    // Added in each row, whatever the table holds, so that the last two checks can prove that
    // neither name nor address gets into the bytes.
    message.addRecipient(addresses.make(QStringLiteral("Hidden|hidden@x")), MimeMessage::Bcc);
    message.setSubject(subject);
    message.setHeaderEncoding(MimePart::Encoding(headerEncoding));
    // Single-digit hour, minute and second show the padding, "09:05:07", and the offset of 3600
    // seconds is written as "+0100".
    message.setDate(QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7), QTimeZone(3600)));

    const QByteArray serialized = message.serialize();

    QCOMPARE(serialized, expected + "Date: 15 Dec 2026 09:05:07 +0100\r\nMessage-ID: "
                             + message.getMessageId() + "\r\nMIME-Version: 1.0\r\n"
                             + text.serialize());
    QVERIFY(!serialized.contains("hidden"));
    QVERIFY(!serialized.contains("Hidden"));
}

// The mail the crash reporter sends, byte for byte.
void TestMimeSerialization::crashReportMessage()
{
    EmailAddress mailbox(QStringLiteral("report@tova.example"));
    MimeMessage message;
    message.setSender(&mailbox);
    message.addRecipient(&mailbox);
    message.setSubject(QStringLiteral("tova crash report(from anna@tova.example)"));
    MimeAttachment dump(new QFile(writeFile(QStringLiteral("tovacrash.dmp"), "\x01\x02\x03")));
    MimeAttachment log(new QFile(writeFile(QStringLiteral("tovacrash.log"), QByteArray())));
    message.addPart(&dump);
    message.addPart(&log);
    message.setDate(QDateTime(QDate(2026, 12, 15), QTime(21, 48), QTimeZone::utc()));
    // The boundary is random, so it is read from the message's own multipart and must be the one
    // serialize() then writes.
    const QByteArray boundary = message.getContent()->getBoundary().toLatin1();
    // The part after '@' matches the domain of the mailbox, which is set as the sender before the
    // id is asked for.
    QVERIFY(message.getMessageId().endsWith("@tova.example>"));

    // The type parameter repeats the type of the first part, here the dump. The empty log still
    // has two line ends after its headers, one for the blank line and one that closes the empty
    // body. Likewise the last CR LF is the message's own, after the one that ends the closing
    // boundary.
    QCOMPARE(message.serialize(),
             "From: <report@tova.example>\r\n"
             "To: <report@tova.example>\r\n"
             "Subject: tova crash report(from anna@tova.example)\r\n"
             "Date: 15 Dec 2026 21:48:00 +0000\r\n"
             "Message-ID: " + message.getMessageId() + "\r\n"
             "MIME-Version: 1.0\r\n"
             "Content-Type: multipart/related; boundary=" + boundary + ";\r\n"
             " type=\"application/octet-stream\"\r\n"
             "Content-Transfer-Encoding: 8bit\r\n"
             "\r\n"
             "--" + boundary + "\r\n"
             "Content-Type: application/octet-stream; name=\"tovacrash.dmp\"\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-disposition: attachment\r\n"
             "\r\n"
             "AQID\r\n"
             "--" + boundary + "\r\n"
             "Content-Type: application/octet-stream; name=\"tovacrash.log\"\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "Content-disposition: attachment\r\n"
             "\r\n"
             "\r\n"
             "--" + boundary + "--\r\n"
             "\r\n");
}

void TestMimeSerialization::writtenSizeIsExact_data()
{
    QTest::addColumn<QList<int>>("fileSizes"); // -1: a file that does not exist
    QTest::addColumn<bool>("withText");
    QTest::addColumn<bool>("nested"); // the parts inside a multipart inside the content

    // Sizes on both sides of a line end: 56 and 57 bytes both encode to one line of 76 characters,
    // while 58 need 76, a break and 4 more. The last, 4333 bytes, is 76 full lines and one byte.
    // An error of one break in the size calculation would show up in one of these.
    const QList<int> aroundLines{0, 1, 2, 56, 57, 58, 114, 57 * 76 + 1};
    QTest::newRow("attachments around Base64 line ends") << aroundLines << false << false;
    QTest::newRow("a missing file and a text") << QList<int>{-1, 3} << true << false;
    QTest::newRow("nested multipart") << QList<int>{100, 0} << true << true;
    QTest::newRow("no part") << QList<int>{} << false << false;
}

// A server's size limit is checked against the size the message says it has, before sending.
void TestMimeSerialization::writtenSizeIsExact()
{
    QFETCH(QList<int>, fileSizes);
    QFETCH(bool, withText);
    QFETCH(bool, nested);
    EmailAddress mailbox(QStringLiteral("report@tova.example"), QStringLiteral("Crash Reports"));
    MimeMessage message;
    message.setSender(&mailbox);
    message.addRecipient(&mailbox);
    message.setSubject(QStringLiteral("tova crash report(from anna@tova.example)"));
    MimeMultiPart inner(MimeMultiPart::Mixed);
    // Sends a part to the inner multipart or straight to the message, so the code below is the
    // same for both layouts.
    const auto add = [&](MimePart *part) {
        if (nested)
            inner.addPart(part);
        else
            message.addPart(part);
    };
    // The inner multipart is added while still empty. The message holds a pointer to it, so parts
    // put in afterwards are written and counted as well.
    if (nested)
        message.addPart(&inner);
    MimeText text(QStringLiteral("The dump was left out.\nNo more.\n"));
    if (withText)
        add(&text);
    // Owns the attachments until both writeTo() and writtenSize() have used them. Their addresses
    // don't change when the vector grows.
    std::vector<std::unique_ptr<MimeAttachment>> attachments;
    for (int index = 0; index < fileSizes.size(); ++index) {
        const QString name = QStringLiteral("file%1.bin").arg(index);
        // A negative size leads to a path in a directory that doesn't exist. Such a part still has
        // headers, which have to be counted although its body is empty.
        const QString path = fileSizes[index] < 0 ? m_dir.filePath("missing/" + name)
                                                  : writeFile(name, patternBytes(fileSizes[index]));
        attachments.push_back(std::make_unique<MimeAttachment>(new QFile(path)));
        add(attachments.back().get());
    }
    qint64 written = 0;
    // Counts the bytes block by block as they are put out, without collecting the mail, and so
    // gives an independent figure for the comparison.
    message.writeTo([&written](const QByteArray &block) { written += block.size(); });

    QCOMPARE(message.writtenSize(), written);
}

void TestMimeSerialization::addPart_data()
{
    QTest::addColumn<QString>("contentKind");
    QTest::addColumn<bool>("added");

    QTest::newRow("multipart") << QStringLiteral("multipart") << true;
    QTest::newRow("text") << QStringLiteral("text") << false;
    QTest::newRow("class derived from multipart") << QStringLiteral("derived") << false;
}

void TestMimeSerialization::addPart()
{
    QFETCH(QString, contentKind);
    QFETCH(bool, added);
    MimeText text(QStringLiteral("body"));
    MimeMultiPart multiPart;
    DerivedMultiPart derived;
    // The cast gives the conditional a common type: MimeText and MimeMultiPart pointers don't
    // convert to each other, but both convert to MimePart.
    MimePart *content = contentKind == QLatin1String("text") ? static_cast<MimePart *>(&text)
                        : contentKind == QLatin1String("derived") ? &derived
                                                                  : &multiPart;
    MimeMessage message(false);
    message.setContent(content);
    MimeText extra(QStringLiteral("extra"));

    message.addPart(&extra);

    // When the part is refused, getParts() returns the content itself as the only part, and the
    // mail is written without the extra text.
    QCOMPARE(message.getParts(), added ? QList<MimePart *>{&extra} : QList<MimePart *>{content});
    QCOMPARE(message.serialize().contains("extra"), added);
    // Holds in each row. For the derived content it shows that the part was really left out, not
    // stored there and then missed in the output.
    QVERIFY(derived.getParts().isEmpty());
}

QTEST_GUILESS_MAIN(TestMimeSerialization)
#include "tst_mimeserialization.moc"
