/*
 * Checks how delta offers are read from a server's JSON reply and how one of them is chosen for an
 * installed version. The helpers build replies as text, with one field of an entry changed at a
 * time, and JsonCpp parses them before Delta::parseOffers() sees them. The tests of the choice
 * skip JSON and hand ready-made offers to Delta::chooseOffer().
 */
#include "deltaoffer.h"

#include <json/json.h>

#include <QTest>

namespace {

// Sixty-four hexadecimal digits, the length of a SHA-256; decoded they are 32 bytes of 0xaa.
const QString hash = QString(64, 'a');

Json::Value parsed(const QString &text)
{
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    // Kept in a variable because the parser is given pointers into it. The reader that
    // newCharReader() returns belongs to the caller, hence the unique_ptr.
    const std::string utf8 = text.toStdString();
    std::unique_ptr<Json::CharReader>(builder.newCharReader())
        ->parse(utf8.data(), utf8.data() + utf8.size(), &root, &errors);
    return root;
}

// One entry of "deltas", with a field replaced (or dropped when value is empty).
QString entryWith(const QString &key, const QString &value)
{
    // Values are raw JSON, so a text brings its own quotes: key "size" with value 0 gives "size":0
    // and leaves the other three fields as they are. An empty key matches no field and gives a
    // good entry.
    QStringList fields;
    const QList<QPair<QString, QString>> defaults{{"from", "\"3.2.9\""},
                                                  {"url", "\"/tovadownload/d.delta\""},
                                                  {"size", "1000"},
                                                  {"sha256", '"' + hash + '"'}};
    for (const auto &[name, text] : defaults) {
        const QString chosen = name == key ? value : text;
        if (!chosen.isEmpty())
            fields << '"' + name + "\":" + chosen;
    }
    // The signature is optional and so not among the defaults; it appears only when asked for.
    if (key == "signature")
        fields << "\"signature\":" + value;
    return '{' + fields.join(',') + '}';
}

Delta::Offer offer(const QString &from, qint64 size)
{
    Delta::Offer made;
    made.fromVersion = from;
    made.url = "/tovadownload/" + from + ".delta";
    made.size = size;
    made.sha256 = QByteArray(32, 'x');
    return made;
}

} // namespace

class TestDeltaOffer final : public QObject
{
    Q_OBJECT

private slots:
    void readsTheRepliesDeltas();
    void leavesOutEntriesThatAreNoDelta_data();
    void leavesOutEntriesThatAreNoDelta();
    void repliesWithoutDeltas_data();
    void repliesWithoutDeltas();
    void choosesADeltaFromTheInstalledVersion_data();
    void choosesADeltaFromTheInstalledVersion();
};

void TestDeltaOffer::readsTheRepliesDeltas()
{
    const QList<Delta::Offer> offers = Delta::parseOffers(parsed(
        "{\"errorMsg\":\"OK\",\"deltas\":[" + entryWith("signature", "\"c2lnbmF0dXJl\"") + ','
        + entryWith("from", "\"3.1.0\"") + "]}"));
    QCOMPARE(offers.size(), 2);
    QCOMPARE(offers[0].fromVersion, "3.2.9");
    QCOMPARE(offers[0].url, "/tovadownload/d.delta");
    QCOMPARE(offers[0].size, 1000);
    // The digest is stored as raw bytes, decoded from the reply's hexadecimal text, while the
    // signature below stays the text it was.
    QCOMPARE(offers[0].sha256, QByteArray(32, char(0xaa)));
    QCOMPARE(offers[0].signature, "c2lnbmF0dXJl");
    QCOMPARE(offers[1].fromVersion, "3.1.0");
    // An entry without a signature is still accepted, with the field left empty.
    QVERIFY(offers[1].signature.isEmpty());
}

void TestDeltaOffer::leavesOutEntriesThatAreNoDelta_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // The empty value makes entryWith() drop the field altogether.
    QTest::newRow("no from") << "from" << "";
    QTest::newRow("from not a version") << "from" << "\"3.2.x\"";
    // Without quotes this is a JSON number, which must not be converted to a text.
    QTest::newRow("from a number") << "from" << "3.2";
    QTest::newRow("no url") << "url" << "";
    QTest::newRow("url ends in a separator") << "url" << "\"/tovadownload/\"";
    QTest::newRow("url names the parent") << "url" << "\"/tovadownload/..\"";
    QTest::newRow("no size") << "size" << "";
    QTest::newRow("size zero") << "size" << "0";
    QTest::newRow("size negative") << "size" << "-5";
    QTest::newRow("size a fraction") << "size" << "10.5";
    QTest::newRow("size as text") << "size" << "\"1000\"";
    // This is 2^64 - 1, which fits an unsigned 64-bit number but lies above the largest signed
    // one, 2^63 - 1.
    QTest::newRow("size beyond 64 bits") << "size" << "18446744073709551615";
    QTest::newRow("sha256 too short") << "sha256" << '"' + QString(63, 'a') + '"';
    QTest::newRow("sha256 not hex") << "sha256" << '"' + QString(64, 'g') + '"';
    // A missing signature is fine, but one of the wrong type costs the whole entry.
    QTest::newRow("signature not text") << "signature" << "42";
}

// A bad entry costs only itself: the good one beside it stays.
void TestDeltaOffer::leavesOutEntriesThatAreNoDelta()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    // The bad entry comes first, so a parser that stopped at it would lose the good one as well.
    const QList<Delta::Offer> offers = Delta::parseOffers(
        parsed("{\"deltas\":[" + entryWith(key, value) + ',' + entryWith({}, {}) + "]}"));
    QCOMPARE(offers.size(), 1);
    QCOMPARE(offers[0].fromVersion, "3.2.9");
}

void TestDeltaOffer::repliesWithoutDeltas_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("no key") << "{\"errorMsg\":\"OK\"}";
    QTest::newRow("null") << "{\"deltas\":null}";
    // The object is a good entry in itself, but only a list of entries counts.
    QTest::newRow("an object") << "{\"deltas\":" + entryWith({}, {}) + '}';
    QTest::newRow("a text") << "{\"deltas\":\"3.2.9\"}";
    QTest::newRow("entries of other types") << "{\"deltas\":[1,\"x\",null,[]]}";
    // The top level has no keys here; looking one up in a JsonCpp array is an error, so the type
    // has to be checked first.
    QTest::newRow("reply is a list") << "[" + entryWith({}, {}) + ']';
}

void TestDeltaOffer::repliesWithoutDeltas()
{
    QFETCH(QString, reply);
    QVERIFY(Delta::parseOffers(parsed(reply)).isEmpty());
}

void TestDeltaOffer::choosesADeltaFromTheInstalledVersion_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<qint64>("packageSize");
    QTest::addColumn<QString>("chosen"); // from version, empty for none
    QTest::newRow("from the installed version") << "3.2.9" << qint64(10000) << "3.2.9";
    // Versions are compared by the numbers in their parts, so leading zeros make no difference.
    QTest::newRow("padded as the launcher writes it") << "3.02.009" << qint64(10000) << "3.2.9";
    QTest::newRow("the other delta") << "3.1.0" << qint64(10000) << "3.1.0";
    QTest::newRow("no delta from it") << "3.2.8" << qint64(10000) << "";
    QTest::newRow("a shorter version is not the same") << "3.2" << qint64(10000) << "";
    QTest::newRow("a longer version is not the same") << "3.2.9.0" << qint64(10000) << "";
    QTest::newRow("no version") << "" << qint64(10000) << "";
    // The delta from 3.2.9 is 4000 bytes: it must stay under half the package.
    QTest::newRow("just under half") << "3.2.9" << qint64(8001) << "3.2.9";
    QTest::newRow("exactly half") << "3.2.9" << qint64(8000) << "";
    // With no package size there is nothing to compare with, so no delta is chosen.
    QTest::newRow("package unknown") << "3.2.9" << qint64(0) << "";
}

void TestDeltaOffer::choosesADeltaFromTheInstalledVersion()
{
    QFETCH(QString, installed);
    QFETCH(qint64, packageSize);
    QFETCH(QString, chosen);
    // The offer from 3.1.0 is much the smaller, so a choice by size alone would fail the rows that
    // expect 3.2.9.
    const QList<Delta::Offer> offers{offer("3.2.9", 4000), offer("3.1.0", 100)};
    const std::optional<Delta::Offer> choice = Delta::chooseOffer(offers, installed, packageSize);
    // No choice becomes an empty string, which is how the rows write "none".
    QCOMPARE(choice ? choice->fromVersion : QString(), chosen);
}

QTEST_GUILESS_MAIN(TestDeltaOffer)
#include "tst_deltaoffer.moc"
