/*
 * Feeds SmtpReplyReader from a QBuffer, so each case decides exactly which bytes are there when
 * next() is called. reply() runs the table from reply_data() and compares status, code, lines and
 * the bytes left unread. The other two tests keep one reader over several calls, adding input
 * between them, to check what it remembers and what it forgets.
 */
#include "smtpreplyreader.h"

#include <QBuffer>
#include <QTest>

// The reader over a buffer: what makes a reply whole, the limits on its size, and what is left
// for the next reply.
class TestSmtpReplyReader final : public QObject
{
    Q_OBJECT

private slots:
    void reply_data();
    void reply();
    void replyArrivingInPieces();
    void discardPendingDropsTheRest();
};

void TestSmtpReplyReader::reply_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("rest");

    // The column is declared as int and QTest rows must match their column's type, so the enum
    // value is converted once here.
    const int complete = SmtpReplyReader::Complete;
    // The 6 octets taken off are "250 " and CRLF, so the whole line is exactly maxLineLength long.
    const QByteArray longest(SmtpReplyReader::maxLineLength - 6, 'a');
    QByteArray hundredLines;
    QByteArrayList hundredLineList;
    // Stops at maxLines - 1 continuation lines, leaving room for exactly one more; the rows below
    // add either a last line or one continuation too many.
    for (int line = 1; line < SmtpReplyReader::maxLines; ++line) {
        hundredLines += "250-x\r\n";
        hundredLineList.append("250-x");
    }
    hundredLineList.append("250 y");

    QTest::newRow("one line") << QByteArray("220 ready\r\n") << complete << 220
                              << QByteArrayList{"220 ready"} << QByteArray();
    QTest::newRow("several lines")
        << QByteArray("250-tova\r\n250-AUTH LOGIN\r\n250 OK\r\n") << complete << 250
        << QByteArrayList{"250-tova", "250-AUTH LOGIN", "250 OK"} << QByteArray();
    // A code with nothing after it ends the reply just as a space would, and the reply's code is
    // taken from that last line: 354, not 250.
    QTest::newRow("bare code ends a reply") << QByteArray("250-a\r\n354\r\n") << complete << 354
                                            << QByteArrayList{"250-a", "354"} << QByteArray();
    // Two digits are too short to end a reply, yet the line is kept. The second line also shows
    // that a bare LF is accepted as a line end.
    QTest::newRow("short line does not") << QByteArray("25\r\n250 OK\n") << complete << 250
                                         << QByteArrayList{"25", "250 OK"} << QByteArray();
    // The space in fourth place makes the reply whole although "2x0" is no number; the code is
    // then 0.
    QTest::newRow("not a code") << QByteArray("2x0 what\r\n") << complete << 0
                                << QByteArrayList{"2x0 what"} << QByteArray();
    QTest::newRow("next reply left") << QByteArray("235 in\r\n250 OK\r\n") << complete << 235
                                     << QByteArrayList{"235 in"} << QByteArray("250 OK\r\n");
    QTest::newRow("incomplete line") << QByteArray("220 rea") << int(SmtpReplyReader::NoReply)
                                     << 0 << QByteArrayList() << QByteArray();
    QTest::newRow("incomplete reply")
        << QByteArray("250-a\r\n250-b\r\n") << int(SmtpReplyReader::NoReply) << 0
        << QByteArrayList() << QByteArray();
    QTest::newRow("longest line") << "250 " + longest + "\r\n" << complete << 250
                                  << QByteArrayList{"250 " + longest} << QByteArray();
    // The line is maxLineLength + 1 octets long. The reader takes maxLineLength of them, up to the
    // CR, and gives up, so the LF is still in the buffer.
    QTest::newRow("line one octet too long")
        << "250 " + longest + "a\r\n250 OK\r\n" << int(SmtpReplyReader::LineTooLong) << 0
        << QByteArrayList() << QByteArray("\n250 OK\r\n");
    QTest::newRow("most lines") << hundredLines + "250 y\r\n" << complete << 250
                                << hundredLineList << QByteArray();
    // Line number maxLines still announces another one, so the reader stops there and does not
    // touch "250 y".
    QTest::newRow("one line too many")
        << hundredLines + "250-x\r\n250 y\r\n" << int(SmtpReplyReader::TooManyLines) << 0
        << QByteArrayList() << QByteArray("250 y\r\n");
}

void TestSmtpReplyReader::reply()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, rest);
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    SmtpReplyReader reader(&buffer);

    // A deadline of 0 has already expired, so next() has to decide from the bytes in the buffer.
    const SmtpReplyReader::Reply reply = reader.next(QDeadlineTimer(0));

    QCOMPARE(int(reply.status), status);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.lines, lines);
    // For NoReply the reader may already have taken the partial bytes in, so what remains in the
    // buffer is not compared.
    if (status != SmtpReplyReader::NoReply)
        QCOMPARE(buffer.readAll(), rest);
}

// A reply cut anywhere, even inside a line, is kept until the rest arrives.
void TestSmtpReplyReader::replyArrivingInPieces()
{
    QByteArray input;
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    SmtpReplyReader reader(&buffer);

    // The cuts fall inside the code, between CR and LF, and inside the second line. QBuffer reads
    // from input itself, so appended bytes show up at its current position.
    for (const QByteArray piece : {"25", "0-tova\r", "\n250 O"}) {
        input.append(piece);
        QCOMPARE(reader.next(QDeadlineTimer(0)).status, SmtpReplyReader::NoReply);
    }
    input.append("K\r\n");
    const SmtpReplyReader::Reply reply = reader.next(QDeadlineTimer(0));

    QCOMPARE(reply.status, SmtpReplyReader::Complete);
    QCOMPARE(reply.lines, (QByteArrayList{"250-tova", "250 OK"}));
}

void TestSmtpReplyReader::discardPendingDropsTheRest()
{
    QByteArray input("220 go ahead\r\n250-slipped\r\n250 in\r\n");
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    SmtpReplyReader reader(&buffer);
    QCOMPARE(reader.next(QDeadlineTimer(0)).code, 220);

    // These lines arrived together with the 220, before any further command, so they must not be
    // taken for the answer to the next one. Input that comes later has to be read as usual.
    reader.discardPending();

    QCOMPARE(reader.next(QDeadlineTimer(0)).status, SmtpReplyReader::NoReply);
    input.append("250 fresh\r\n");
    QCOMPARE(reader.next(QDeadlineTimer(0)).lines, QByteArrayList{"250 fresh"});
}

QTEST_GUILESS_MAIN(TestSmtpReplyReader)
#include "tst_smtpreplyreader.moc"
