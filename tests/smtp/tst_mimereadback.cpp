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

// Serialised mails read back by Python's email package, a MIME parser of its own.
namespace {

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

private:
    QString writeFile(const QString &name, const QByteArray &content);

    QTemporaryDir m_dir;
};

void TestMimeReadBack::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestMimeReadBack::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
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
    MimeText text(QStringLiteral("Hello\n.line\nÜber"));
    MimeHtml html(QStringLiteral("<p>Hi = there</p>"));
    html.setEncoding(MimePart::EncQuotedPrintable);
    const QByteArray binary = everyByteValue(4);
    MimeAttachment dump(new QFile(writeFile(QStringLiteral("tovacrash.dmp"), binary)));
    MimeAttachment empty(new QFile(writeFile(QStringLiteral("tovacrash.feature"), {})));
    MimeInlineFile logo(new QFile(writeFile(QStringLiteral("logo.png"), "\x89PNG\r\n")));
    logo.setContentId(QStringLiteral("logo"));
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
    QCOMPARE(mail.mailboxes(QStringLiteral("From")),
             (QList<MimeReadBack::Mailbox>{{senderName, sender.getAddress()}}));
    QCOMPARE(mail.mailboxes(QStringLiteral("To")),
             (QList<MimeReadBack::Mailbox>{{QStringLiteral("Ops"), to1.getAddress()},
                                           {QString(), to2.getAddress()}}));
    QCOMPARE(mail.mailboxes(QStringLiteral("Cc")),
             (QList<MimeReadBack::Mailbox>{{QStringLiteral("Lead"), cc.getAddress()}}));
    QVERIFY(!mail.headerNames().contains(QStringLiteral("Bcc"), Qt::CaseInsensitive));
    const QList<MimeReadBack::Part> parts = mail.parts();
    QCOMPARE(parts.size(), 5);
    QCOMPARE(parts.at(0).contentType, QStringLiteral("text/plain"));
    QCOMPARE(parts.at(0).charset, QStringLiteral("utf-8"));
    // Python hands text bodies back with its own line ends.
    QCOMPARE(parts.at(0).body, QStringLiteral("Hello\n.line\nÜber").toUtf8());
    QCOMPARE(parts.at(1).contentType, QStringLiteral("text/html"));
    QCOMPARE(parts.at(1).body, QByteArray("<p>Hi = there</p>"));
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
    QTest::newRow("equals signs only") << QByteArray(300, '=');
    QTest::newRow("one long line") << QByteArray(1000, 'x');
    QTest::newRow("trailing spaces before line ends") << QByteArray("a  \r\nb \r\n");
}

// Soft line breaks must vanish in decoding and no escape may be cut in two.
void TestMimeReadBack::quotedPrintableBody()
{
    QFETCH(QByteArray, content);
    MimePart part;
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

QTEST_GUILESS_MAIN(TestMimeReadBack)
#include "tst_mimereadback.moc"
