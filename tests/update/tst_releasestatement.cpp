/*
 * Builds version replies as JSON around a signed release statement and checks what
 * readVersionReply() accepts and what decideUpdate() then makes of it. A row names one change.
 * reply() applies it to the statement before signing, to the signed bytes afterwards, or to the
 * unsigned fields around them, and these places decide whether it may take effect. Keys are
 * generated for each run, so the rows hold placeholders that readReply() fills in.
 */
#include "signing.h"
#include "update/updatedecision.h"
#include "update/versionreply.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

Q_DECLARE_METATYPE(UpdateDecision)

// With the deployment's key, a version reply counts only through its signed release statement,
// which alone names the versions, the package and the fleet shares; without a key the reply is
// taken as it is. What each case makes of an installed client 3.3.0.
namespace {

// Newer than the recommended 3.2.10 but inside 3.0.0 to 3.9.0, so it is accepted. Once the maximum
// drops to 3.2.8 it lies above the range and has to change.
const QString installed = QStringLiteral("3.3.0");
// A fixed time handed to readVersionReply(), so the result does not depend on when the test runs.
const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-18T12:00:00Z"), Qt::ISODate);

// Describes a file that is never written: size and hash are taken from the content given.
ReleaseStatement::File file(const QString &name, const QByteArray &content)
{
    return {name, content.size(), QCryptographicHash::hash(content, QCryptographicHash::Sha256)};
}

// 3.2.10 recommended, 3.0.0 to 3.9.0 may log in, a delta from 3.2.9, every fifth desk.
ReleaseStatement statement()
{
    ReleaseStatement statement;
    statement.recommendVersion = QStringLiteral("3.2.10");
    statement.minVersion = QStringLiteral("3.0.0");
    statement.maxVersion = QStringLiteral("3.9.0");
    statement.package = file(QStringLiteral("OrraTovaUpgrade3.2.10.zip"), "package of 3.2.10");
    statement.deltas.append({QStringLiteral("3.2.9"),
                             file(QStringLiteral("OrraTovaDelta3.2.9-3.2.10.delta"), "delta")});
    statement.rolloutShare = FleetShare::fromPercent(20);
    // The statement is an hour old and has a day left, so it is valid at the fixed time.
    statement.issued = now.addSecs(-3600);
    statement.expires = now.addDays(1);
    return statement;
}

} // namespace

class TestReleaseStatement final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readReply_data();
    void readReply();

private:
    QByteArray reply(const QString &change) const;

    Signing::KeyPair m_key;
    Signing::KeyPair m_otherKey;
};

void TestReleaseStatement::initTestCase()
{
    m_key = Signing::generateKeyPair();
    m_otherKey = Signing::generateKeyPair();
    QVERIFY(!m_key.secretKey.isEmpty() && !m_otherKey.secretKey.isEmpty());
}

// The reply the service sends, its unsigned copies as the statement has them, then changed.
QByteArray TestReleaseStatement::reply(const QString &change) const
{
    ReleaseStatement stated = statement();
    // The version and the package name change together, because a package named for another
    // version is refused, as a later row shows.
    if (change == "downgrade by statement") {
        stated.recommendVersion = QStringLiteral("3.2.8");
        stated.maxVersion = QStringLiteral("3.2.8");
        stated.package.name = QStringLiteral("OrraTovaUpgrade3.2.8.zip");
    }
    if (change == "expired")
        stated.expires = now.addSecs(-1);
    if (change == "package of another version")
        stated.package.name = QStringLiteral("OrraTovaUpgrade3.2.8.zip");
    // The signature covers exactly these bytes, and the same bytes are sent as Base64, so no
    // second serialisation can alter them.
    QByteArray bytes = stated.toJson();
    // Holds bytes by reference and signs what it contains at the time of the call, so every call
    // must come before the change made after signing.
    const auto signWith = [&](const Signing::KeyPair &keys) {
        return Signing::sign(keys, reinterpret_cast<const uchar *>(bytes.constData()),
                             bytes.size());
    };
    QList<QByteArray> signatures{signWith(change == "other key" ? m_otherKey : m_key)};
    // The other key's signature goes first and the deploy key's second; the row using this gives
    // the desk only the other key.
    if (change == "signed with both keys")
        signatures.prepend(signWith(m_otherKey));
    // Lowers the minimum version and leaves the JSON valid and equally long, so only the signature
    // gives the change away.
    if (change == "statement changed after signing")
        bytes.replace("3.0.0", "2.0.0");

    // These copies keep their values even when the statement asks for the downgrade, so the 3.2.8
    // expected in that row can only come from the statement.
    QJsonObject object{{"errorMsg", "OK"},
                       {"minVersion", "3.0.0"},
                       {"maxVersion", "3.9.0"},
                       {"recommendVersion", "3.2.10"},
                       {"upgradeFileUrl", "OrraTovaUpgrade3.2.10.zip"},
                       {"rolloutPercent", 20}};
    // With a key these values must have no effect, and the row still expects 3.9.0 and 2000.
    // Without a key they count, giving 3.2.8 and 10000.
    if (change == "downgrade by unsigned copies" || change == "no statement, downgrade") {
        object.insert("maxVersion", "3.2.8");
        object.insert("recommendVersion", "3.2.8");
        object.insert("rolloutPercent", 100);
    }
    if (change != "no statement" && change != "no statement, downgrade") {
        // The braces and the space lie outside the Base64 alphabet. The signature beside that text
        // is still the one made over the real statement.
        object.insert("releaseStatement",
                      QJsonObject{{"statement", QString::fromLatin1(change == "not Base64"
                                                                        ? "{not base64}"
                                                                        : bytes.toBase64())},
                                  {"signature",
                                   QString::fromLatin1(Signing::signatureText(signatures))}});
    }
    return QJsonDocument(object).toJson();
}

void TestReleaseStatement::readReply_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("keys");     // "" for a deployment without a key
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QString>("maxVersion"); // as the decision sees it
    QTest::addColumn<int>("rolloutHundredths");
    QTest::addColumn<UpdateDecision>("decision");

    const auto accept = UpdateDecision::AcceptVersion;
    const auto upgrade = UpdateDecision::MandatoryUpgrade;
    // The empty change matches no branch in reply(), which leaves the plain signed reply. The
    // share of 20 percent reads as 2000 hundredths.
    QTest::newRow("valid statement") << "" << "<key>" << true << "3.9.0" << 2000 << accept;
    QTest::newRow("downgrade asked by the statement")
        << "downgrade by statement" << "<key>" << true << "3.2.8" << 2000 << upgrade;
    QTest::newRow("downgrade asked by unsigned copies only")
        << "downgrade by unsigned copies" << "<key>" << true << "3.9.0" << 2000 << accept;
    // In rows that are not usable the last three columns only fill the table, since readReply()
    // returns before comparing them.
    QTest::newRow("no statement") << "no statement" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("no statement, downgrade asked")
        << "no statement, downgrade" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("expired") << "expired" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("issued before the newest accepted")
        << "replayed" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("signed by another key") << "other key" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("changed after signing")
        << "statement changed after signing" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("not Base64") << "not Base64" << "<key>" << false << "" << 0 << accept;
    QTest::newRow("package named for another version")
        << "package of another version" << "<key>" << false << "" << 0 << accept;
    // Same reply as in the "signed by another key" row, but the desk now lists that key as well.
    QTest::newRow("the second of two keys signed")
        << "other key" << "<key>,<other>" << true << "3.9.0" << 2000 << accept;
    QTest::newRow("signed with both keys, desk knows the new one")
        << "signed with both keys" << "<other>" << true << "3.9.0" << 2000 << accept;
    QTest::newRow("without a key: the reply as it is")
        << "no statement, downgrade" << "" << true << "3.2.8" << 10000 << upgrade;
}

void TestReleaseStatement::readReply()
{
    QFETCH(QString, change);
    QFETCH(QString, keys);
    QFETCH(bool, usable);
    QFETCH(QString, maxVersion);
    QFETCH(int, rolloutHundredths);
    QFETCH(UpdateDecision, decision);

    QString publicKeys = keys;
    // Base64 text contains no angle brackets, so the first replacement cannot create or damage the
    // second placeholder.
    publicKeys.replace("<other>", QString::fromLatin1(m_otherKey.publicKey.toBase64()));
    publicKeys.replace("<key>", QString::fromLatin1(m_key.publicKey.toBase64()));
    // The replayed row uses an unchanged statement. It is refused because it was issued an hour
    // before the newest one accepted; a null time stands for none accepted so far.
    const QDateTime newestAccepted = change == "replayed" ? now : QDateTime();
    const auto service = readVersionReply(QNetworkReply::NoError, reply(change),
                                          {!keys.isEmpty(), publicKeys, now, newestAccepted});
    QCOMPARE(bool(service), usable);
    if (!service)
        return; // the login goes on as it does for any unusable reply
    QCOMPARE(QString::fromStdString(service->maxVersion()), maxVersion);
    QCOMPARE(service->rolloutShare()->hundredthsOfPercent(), rolloutHundredths);
    // Without a key the reply is usable but carries no statement, so the checks below apply only
    // to rows with a key.
    QCOMPARE(bool(service->statement()), !keys.isEmpty());
    if (service->statement()) {
        // The unsigned fields give no size, so this one has to come from the statement: 17 bytes,
        // the length of the text "package of 3.2.10".
        QCOMPARE(service->fileSize(), int(service->statement()->package.size));
        QCOMPARE(service->deltas().size(), 1);
        // No change touches the deltas, so a freshly built statement has the same hash.
        QCOMPARE(service->deltas().first().sha256, statement().deltas.first().file.sha256);
    }
    const VersionRange range{QString::fromStdString(service->minVersion()), maxVersion,
                             QString::fromStdString(service->recommendVersion())};
    // Puts the accepted values to use: 3.3.0 is accepted up to 3.9.0, while a maximum of 3.2.8
    // makes the upgrade mandatory, although it leads to an older version.
    QCOMPARE(decideUpdate(installed, range, false), decision);
}

QTEST_GUILESS_MAIN(TestReleaseStatement)
#include "tst_releasestatement.moc"
