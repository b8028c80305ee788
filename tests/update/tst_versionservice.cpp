/*
 * Checks the exchange with the version service from end to end without a network: the request's
 * address and body, the reading of the reply, the comparing of versions, and the package addresses
 * built from the reply. Reply bodies are written out in the rows and given straight to
 * readVersionReply, which also judges whether the reply can be used, or to parseVersionReply,
 * which only has to yield the fields. Where a reply is refused or a value is ignored, the logged
 * messages are checked along with the result.
 */
#include "messagelog.h"
#include "update/packageaddresses.h"
#include "update/versionreply.h"
#include "update/versionrequest.h"
#include "versiontext.h"

#include <QtTest>

namespace {
// The expected log lines are compared word for word, so a change of wording in the reader has to
// be made here as well.
const QString parseError = QStringLiteral("Parse JsonContent Error!");
const QString statusError = QStringLiteral("Get TovaVersionServiceMsg Error!");
const QString connectError = QStringLiteral("Fail to connect server!");
const QString baseUrl = QStringLiteral("http://update.tova.example");

// Flattens a reply into one list so that a single comparison covers all these fields. The rows of
// replyFields_data follow this order, with fileSize last and as text.
QStringList fieldsOf(const tova_ns::TovaVersionService &service)
{
    return {QString::fromStdString(service.errorMsg()),
            QString::fromStdString(service.minVersion()),
            QString::fromStdString(service.maxVersion()),
            QString::fromStdString(service.recommendVersion()),
            QString::fromStdString(service.fileUrl()),
            QString::fromStdString(service.upgradeFileUrl()),
            QString::number(service.fileSize())};
}
} // namespace

class TestVersionService final : public QObject
{
    Q_OBJECT

private slots:
    void replyUsability_data();
    void replyUsability();
    void replyFields_data();
    void replyFields();
    void fleetShares_data();
    void fleetShares();
    void compareVersions_data();
    void compareVersions();
    void packageAddresses_data();
    void packageAddresses();
    void hostNames_data();
    void hostNames();
    void requestAddress_data();
    void requestAddress();
};

void TestVersionService::replyUsability_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QStringList>("messages");

    const int none = QNetworkReply::NoError;
    // The least a usable reply holds: the status, a version of dotted digits and package
    // addresses that end in plain file names.
    const QByteArray ok = R"({"errorMsg":"OK","recommendVersion":"3.2.10",)"
                          R"("fileUrl":"http://h/s.exe","upgradeFileUrl":"http://h/u.zip"})";
    QTest::newRow("least usable reply") << none << ok << true << QStringList();
    // An OK status alone is not enough to be usable. The message lists three values, all empty
    // here, which leaves just the two separators after the colon.
    QTest::newRow("only errorMsg OK")
        << none << QByteArray(R"({"errorMsg":"OK"})") << false
        << QStringList{"Version reply offers no plain package name: , , "};
    // A key the reader does not know, here "extra" with an array, does not spoil the reply.
    QTest::newRow("full reply")
        << none
        << QByteArray(R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.2.10",)"
                      R"("recommendVersion":"3.2.10","fileUrl":"http://h/s.exe",)"
                      R"("upgradeFileUrl":"http://h/u.zip","fileSize":123,"extra":[1]})")
        << true << QStringList();
    QTest::newRow("comment before object") << none << QByteArray("// note\n" + ok) << true
                                           << QStringList();
    // The length is given because a plain literal would end at its first zero byte: one zero and
    // seven letters make 8. What follows the zero byte is not read as JSON, or this row would fail
    // to parse.
    QTest::newRow("text ends at zero byte")
        << none << QByteArray(ok + QByteArray("\0garbage", 8)) << true << QStringList();
    // The body is a usable one on purpose: a network error outweighs whatever came with it.
    QTest::newRow("refused") << int(QNetworkReply::ConnectionRefusedError) << ok << false
                             << QStringList{connectError};
    QTest::newRow("timed out") << int(QNetworkReply::TimeoutError) << QByteArray() << false
                               << QStringList{connectError};
    QTest::newRow("http 404") << int(QNetworkReply::ContentNotFoundError) << ok << false
                              << QStringList{connectError};
    // An empty body is refused without any message, unlike one that fails to parse. A body that
    // begins with a zero byte counts as empty too.
    QTest::newRow("empty body") << none << QByteArray() << false << QStringList();
    QTest::newRow("zero byte first") << none << QByteArray("\0{}", 3) << false << QStringList();
    // A reply that cannot be parsed logs two lines, in this order: first the parse error, then the
    // status error that follows from having no OK.
    const QStringList unparsable{parseError, statusError};
    QTest::newRow("not json") << none << QByteArray("<html>") << false << unparsable;
    QTest::newRow("array root") << none << QByteArray(R"(["OK"])") << false << unparsable;
    QTest::newRow("string root") << none << QByteArray(R"("OK")") << false << unparsable;
    // A number is not turned into text for a string field, and this one wrong type makes the whole
    // reply unparsable even though its status is OK.
    QTest::newRow("number minVersion")
        << none << QByteArray(R"({"errorMsg":"OK","minVersion":2.21})") << false << unparsable;
    QTest::newRow("array maxVersion")
        << none << QByteArray(R"({"errorMsg":"OK","maxVersion":["3"]})") << false << unparsable;
    QTest::newRow("object fileUrl")
        << none << QByteArray(R"({"errorMsg":"OK","fileUrl":{}})") << false << unparsable;
    QTest::newRow("number errorMsg") << none << QByteArray(R"({"errorMsg":0})") << false
                                     << unparsable;
    QTest::newRow("string fileSize")
        << none << QByteArray(R"({"errorMsg":"OK","fileSize":"12"})") << false << unparsable;
    // The size has to fit a signed 32-bit integer, at most 2147483647. The next row does the same
    // below the lower end, with a number in exponent form.
    QTest::newRow("fileSize beyond 32 bits")
        << none << QByteArray(R"({"errorMsg":"OK","fileSize":3000000000})") << false
        << unparsable;
    QTest::newRow("fileSize beyond 32 bits as real")
        << none << QByteArray(R"({"errorMsg":"OK","fileSize":-3e9})") << false << unparsable;
    // The status is compared with case, so "ok" is not "OK". The JSON itself is sound, hence no
    // parse error in this row and those after it.
    QTest::newRow("lower-case ok") << none << QByteArray(R"({"errorMsg":"ok"})") << false
                                   << QStringList{statusError};
    QTest::newRow("errorMsg absent") << none << QByteArray(R"({"minVersion":"1"})") << false
                                     << QStringList{statusError};
    // A boolean, unlike a number, does convert to a string field: the status becomes "true", which
    // parses but is not "OK".
    QTest::newRow("errorMsg true") << none << QByteArray(R"({"errorMsg":true})") << false
                                   << QStringList{statusError};
    // A bare null passes as an object without keys, so only the missing status is reported,
    // whereas an array or string at the root is a parse error.
    QTest::newRow("null literal") << none << QByteArray("null") << false
                                  << QStringList{statusError};
}

void TestVersionService::replyUsability()
{
    QFETCH(int, error);
    QFETCH(QByteArray, body);
    QFETCH(bool, usable);
    QFETCH(QStringList, messages);

    // The log is set up before the call so that it holds what the call writes. Comparing the whole
    // list means that rows with an empty list also demand silence.
    const MessageLog log;
    const auto service = readVersionReply(QNetworkReply::NetworkError(error), body);
    QCOMPARE(service != nullptr, usable);
    QCOMPARE(log.messages(), messages);
}

void TestVersionService::replyFields_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("all present")
        << QByteArray(R"({"errorMsg":"OK","minVersion":"2.21.038","maxVersion":"3.2.10",)"
                      R"("recommendVersion":"3.2.10","fileUrl":"http://h/s.exe",)"
                      R"("upgradeFileUrl":"http://h/u.zip","fileSize":-7})")
        << QStringList{"OK", "2.21.038", "3.2.10", "3.2.10", "http://h/s.exe", "http://h/u.zip",
                       "-7"};
    // Absent fields read as empty text and 0. The same body is refused by readVersionReply in the
    // table above, so a parsed reply is not yet a usable one.
    QTest::newRow("absent") << QByteArray(R"({"errorMsg":"OK"})")
                            << QStringList{"OK", "", "", "", "", "", "0"};
    QTest::newRow("nulls")
        << QByteArray(R"({"errorMsg":"OK","minVersion":null,"fileUrl":null,"fileSize":null})")
        << QStringList{"OK", "", "", "", "", "", "0"};
    // Booleans convert by the type of the field: true becomes the text "true" in a version but 1
    // in the size.
    QTest::newRow("booleans")
        << QByteArray(R"({"errorMsg":"OK","minVersion":true,"maxVersion":false,"fileSize":true})")
        << QStringList{"OK", "true", "false", "", "", "", "1"};
    QTest::newRow("fractional size truncated")
        << QByteArray(R"({"errorMsg":"OK","fileSize":1.5})")
        << QStringList{"OK", "", "", "", "", "", "1"};
    QTest::newRow("largest size") << QByteArray(R"({"errorMsg":"OK","fileSize":2147483647})")
                                  << QStringList{"OK", "", "", "", "", "", "2147483647"};
}

void TestVersionService::replyFields()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, fields);

    const auto service = parseVersionReply(body.toStdString());
    QVERIFY(service);
    QCOMPARE(fieldsOf(*service), fields);
}

void TestVersionService::fleetShares_data()
{
    QTest::addColumn<QByteArray>("key");   // "rolloutPercent" or "crashReportPercent"
    QTest::addColumn<QByteArray>("value"); // empty: the key is absent
    QTest::addColumn<int>("hundredths");   // -1: no share, every desk is reached
    QTest::addColumn<bool>("warned");

    for (const char *key : {"rolloutPercent", "crashReportPercent"}) {
        // The return type is spelled out because a plain lambda would return by value, and the
        // cells streamed after the call have to land in the row QTest keeps. The key's cell is
        // filled here, so each row below adds just the other three.
        const auto row = [key](const char *name) -> QTestData & {
            return QTest::addRow("%s: %s", key, name) << QByteArray(key);
        };
        row("absent") << QByteArray() << -1 << false;
        row("null") << QByteArray("null") << -1 << false;
        row("two decimals") << QByteArray("12.34") << 1234 << false;
        row("integer") << QByteArray("25") << 2500 << false;
        row("none") << QByteArray("0") << 0 << false;
        row("all") << QByteArray("100.00") << 10000 << false;
        // Shares are held in hundredths of a percent: 33.336 % is 3333.6 hundredths and rounds to
        // 3334.
        row("finer, rounded") << QByteArray("33.336") << 3334 << false;
        // Out of range or of another type: the share reads as 0, never as the whole fleet.
        row("negative") << QByteArray("-1") << 0 << true;
        row("above 100") << QByteArray("100.01") << 0 << true;
        row("huge") << QByteArray("1e+308") << 0 << true;
        // Only the report share reads a number written as a string.
        const bool report = qstrcmp(key, "crashReportPercent") == 0;
        // The one row where the two keys differ: "50" in quotes gives the report share 5000
        // hundredths without a warning, but the rollout share 0 with one.
        row("number as a string") << QByteArray(R"("50")") << (report ? 5000 : 0) << !report;
        row("string, no number") << QByteArray(R"("half")") << 0 << true;
        row("string, out of range") << QByteArray(R"("150")") << 0 << true;
        row("boolean") << QByteArray("true") << 0 << true;
        row("array") << QByteArray("[50]") << 0 << true;
    }
}

// The rest of the reply stays usable, so that a mandatory upgrade still reaches every desk,
// and each key sets its own share only.
void TestVersionService::fleetShares()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(int, hundredths);
    QFETCH(bool, warned);

    QByteArray body = R"({"errorMsg":"OK","minVersion":"2.21.038","recommendVersion":"3.2.10",)"
                      R"("fileUrl":"http://h/s.exe","upgradeFileUrl":"http://h/u.zip")";
    // The value goes in as raw JSON, so a row decides its type by its own quotes or brackets. With
    // 12.34 the body ends in ,"rolloutPercent":12.34} and with an empty value the key is left out.
    if (!value.isEmpty())
        body += ",\"" + key + "\":" + value;
    body += '}';
    const MessageLog log;
    const auto service = readVersionReply(QNetworkReply::NoError, body);
    QVERIFY(service);
    QCOMPARE(service->minVersion(), "2.21.038");
    const bool rollout = key == "rolloutPercent";
    const std::optional<FleetShare> share =
        rollout ? service->rolloutShare() : service->reportShare();
    // An absent share and a share of 0 have to stay apart, as the first reaches every desk and the
    // second none; -1 stands for the absent one.
    QCOMPARE(share ? share->hundredthsOfPercent() : -1, hundredths);
    QVERIFY(!(rollout ? service->reportShare() : service->rolloutShare()));
    const QStringList warnings = log.messages().filter(QString::fromLatin1(key));
    QCOMPARE(warnings.size(), warned ? 1 : 0);
    if (warned) {
        // The warning has to quote the value as the row spells it, including the quotes of a
        // string such as "half".
        QVERIFY2(warnings.first().contains(QString::fromLatin1(value)),
                 qPrintable(warnings.first()));
    }
}

void TestVersionService::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("result");

    QTest::newRow("leading zeros") << "2.21.38" << "2.21.038" << 0;
    QTest::newRow("numeric, not textual") << "2.9" << "2.10" << -1;
    QTest::newRow("higher third part") << "3.2.10" << "3.2.9" << 1;
    QTest::newRow("non-number part is 0") << "2.x" << "2.0" << 0;
    // Parts beyond the shorter version are ignored, so 2.21 equals both 2.21.5 and 2.21.6 although
    // those two differ. The result is therefore no ordering to sort a list by.
    QTest::newRow("common leading parts only") << "2.21" << "2.21.5" << 0;
    QTest::newRow("empty is one zero part") << "" << "0.5" << 0;
    QTest::newRow("empty below one") << "" << "1" << -1;
    // An empty piece holds its place as 0: 2, 0, 1 against 2, 0, 2 is lower. Were it dropped, 2, 1
    // would come out higher than 2, 0, 2.
    QTest::newRow("empty piece counts") << "2..1" << "2.0.2" << -1;
}

void TestVersionService::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, result);

    QCOMPARE(compareVersion(a, b), result);
    // Swapping the arguments has to flip the sign, which also covers the opposite direction of
    // each row.
    QCOMPARE(compareVersion(b, a), -result);
}

void TestVersionService::packageAddresses_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("upgradeFileUrl");
    QTest::addColumn<QByteArray>("fileUrl");
    QTest::addColumn<QStringList>("addresses"); // mail, server, installer, package name

    const QString server = baseUrl + "/tovadownload/";
    // Only the ending is taken from the reply's addresses, here .zip and .exe. Host, folder and
    // base name are put together from the domain, the base address and the version.
    QTest::newRow("zip package")
        << "acme.example" << QByteArray("3.2.10") << QByteArray("http://h.example/f/u.zip")
        << QByteArray("http://h.example/f/setup.exe")
        << QStringList{"http://mail.acme.example/tovadownload/OrraTovaUpgrade3.2.10.zip",
                       server + "OrraTovaUpgrade3.2.10.zip", server + "OrraTovaSetUp3.2.10.exe",
                       "OrraTovaUpgrade3.2.10.zip"};
    // With no dot to start an ending, the whole address is appended, slash included. The local
    // file name keeps just the part after the last slash, so it is "zip".
    QTest::newRow("upgrade address without dot")
        << "acme.example" << QByteArray("3.2.10") << QByteArray("pkg/zip") << QByteArray("")
        << QStringList{"http://mail.acme.example/tovadownload/OrraTovaUpgrade3.2.10pkg/zip",
                       server + "OrraTovaUpgrade3.2.10pkg/zip", server + "OrraTovaSetUp3.2.10",
                       "zip"};
    QTest::newRow("empty upgrade address")
        << "acme.example" << QByteArray("3.2.10") << QByteArray("") << QByteArray("s.msi")
        << QStringList{"http://mail.acme.example/tovadownload/OrraTovaUpgrade3.2.10",
                       server + "OrraTovaUpgrade3.2.10", server + "OrraTovaSetUp3.2.10.msi",
                       "OrraTovaUpgrade3.2.10"};
    // A domain that fails the host name check yields an empty mail address, while both server
    // addresses, which do not contain the domain, are still built.
    QTest::newRow("domain that is no host name")
        << "evil.example/x?y" << QByteArray("3.2.10") << QByteArray("u.7z") << QByteArray("")
        << QStringList{"", server + "OrraTovaUpgrade3.2.10.7z", server + "OrraTovaSetUp3.2.10",
                       "OrraTovaUpgrade3.2.10.7z"};
    // The addresses keep the version's backslashes, but the file name is cut after the last one.
    // Otherwise "..\" could lead out of the folder the package is saved in.
    QTest::newRow("backslashes stay inside the temporary folder")
        << "acme.example" << QByteArray("..\\..\\x") << QByteArray("u.exe") << QByteArray("")
        << QStringList{"http://mail.acme.example/tovadownload/OrraTovaUpgrade..\\..\\x.exe",
                       server + "OrraTovaUpgrade..\\..\\x.exe", server + "OrraTovaSetUp..\\..\\x",
                       "x.exe"};
}

void TestVersionService::packageAddresses()
{
    QFETCH(QString, domain);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, upgradeFileUrl);
    QFETCH(QByteArray, fileUrl);
    QFETCH(QStringList, addresses);

    tova_ns::TovaVersionService service;
    service.setRecommendVersion(version.toStdString());
    service.setUpgradeFileUrl(upgradeFileUrl.toStdString());
    service.setFileUrl(fileUrl.toStdString());
    // The leading :: is needed because the test function of the same name hides the free function
    // inside this class.
    const PackageAddresses result = ::packageAddresses(service, domain, baseUrl);
    QCOMPARE(result.recommendVersion, QString::fromLatin1(version));
    // The extra parentheses keep the preprocessor from taking the commas in the braces for macro
    // arguments.
    QCOMPARE((QStringList{result.mailUpgradeUrl, result.serverUpgradeUrl,
                          result.serverInstallerUrl, result.packageFileName}),
             addresses);
}

void TestVersionService::hostNames_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("valid");

    QTest::newRow("domain") << "acme.example" << true;
    QTest::newRow("hyphen and digits") << "mail-1.acme2.example" << true;
    QTest::newRow("single label") << "localdomain" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("empty label") << "acme..example" << false;
    QTest::newRow("leading dot") << ".acme.example" << false;
    QTest::newRow("slash") << "acme.example/x" << false;
    QTest::newRow("at sign") << "user@acme.example" << false;
    QTest::newRow("blank") << "acme example" << false;
    QTest::newRow("port") << "acme.example:81" << false;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("ac\u00e9.example") << false;
}

void TestVersionService::hostNames()
{
    QFETCH(QString, domain);
    QFETCH(bool, valid);

    QCOMPARE(isHostName(domain), valid);
}

void TestVersionService::requestAddress_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("address");

    const QByteArray servlet = baseUrl.toUtf8() + "/VersionServlet?domain=";
    QTest::newRow("plain domain") << "acme.example" << servlet + "acme.example";
    // Unescaped, the & would begin a second parameter and the # would cut off the rest as a
    // fragment, so the server would see only "a" as the domain.
    QTest::newRow("query characters") << "a&b=c#d" << servlet + "a%26b%3Dc%23d";
    QTest::newRow("blank and slash") << "a b/c" << servlet + "a%20b%2Fc";
    QTest::newRow("empty") << "" << servlet;
}

void TestVersionService::requestAddress()
{
    QFETCH(QString, domain);
    QFETCH(QByteArray, address);

    // The encoded form is compared because QUrl's readable forms may show some escapes decoded.
    QCOMPARE(versionRequest(baseUrl, domain).url().toEncoded(), address);
    QCOMPARE(versionRequestBody(), QByteArray("specialType=win"));
    QCOMPARE(versionRequest(baseUrl, domain).header(QNetworkRequest::ContentTypeHeader),
             QVariant(QByteArray("application/octet-stream")));
}

QTEST_GUILESS_MAIN(TestVersionService)
#include "tst_versionservice.moc"
