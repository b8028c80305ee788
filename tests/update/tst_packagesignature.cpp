/*
 * Checks PackageSignature::verifyFile against signatures made by running the tovasign program,
 * which is looked up in the folder named by TOVA_BIN_DIR. The setup makes two key pairs and signs
 * three files, one of them with both keys. Each row then alters the package, the signature or the
 * key list and states whether the check may still succeed. The signed files serve all rows, so a
 * row that changes content writes a copy.
 */
#include "sandbox.h"

#include "update/packagesignature.h"

#include <QProcess>
#include <QtTest>

// Signatures come from the deployment's own signing tool, as they would in the field.
class TestPackageSignature final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verify_data();
    void verify();

private:
    QString runTool(const QStringList &arguments);
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &content);

    Sandbox m_sandbox;
    QString m_publicKey;
    QString m_otherPublicKey;
};

// Returns the tool's trimmed output, or an empty string if it did not start, did not finish in
// time or exited with an error. Callers take empty output as failure, so a successful run has to
// print something.
QString TestPackageSignature::runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("TOVA_BIN_DIR") + "/tovasign", arguments);
    if (!tool.waitForFinished() || tool.exitCode() != 0)
        return QString();
    return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// A file that cannot be opened reads as empty; for the main package's signature, the size check in
// verify() then catches it.
QByteArray TestPackageSignature::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestPackageSignature::writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

void TestPackageSignature::initTestCase()
{
    // keygen prints the public key as a setting line. Only the part after the prefix is kept,
    // which is the form verifyFile() is given.
    const QString prefix = "updatePublicKey=";
    const QString output = runTool({"keygen", m_sandbox.root() + "/deploy.key"});
    const QString other = runTool({"keygen", m_sandbox.root() + "/other.key"});
    QVERIFY(output.startsWith(prefix) && other.startsWith(prefix));
    m_publicKey = output.mid(prefix.size());
    m_otherPublicKey = other.mid(prefix.size());

    QByteArray package(300 * 1024, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = char(i * 7 + 3);
    const QString packagePath = m_sandbox.temp() + "/OrraTovaUpgrade3.2.10.zip";
    writeFile(packagePath, package);
    writeFile(m_sandbox.temp() + "/empty.7z", QByteArray());
    // Signing leaves the signature beside the package under the added suffix .sig, where verify()
    // picks it up.
    QVERIFY(!runTool({"sign", m_sandbox.root() + "/deploy.key", packagePath}).isEmpty());
    QVERIFY(!runTool({"sign", m_sandbox.root() + "/deploy.key", m_sandbox.temp() + "/empty.7z"})
                 .isEmpty());
    // While a deployment changes keys it signs with the old and the new one.
    writeFile(m_sandbox.temp() + "/both.zip", package);
    // The order of the keys matters: the "bothdamaged" row counts on the second signature being
    // the other key's.
    QVERIFY(!runTool({"sign", m_sandbox.root() + "/deploy.key", m_sandbox.root() + "/other.key",
                      m_sandbox.temp() + "/both.zip"})
                 .isEmpty());
}

void TestPackageSignature::verify_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("valid");
    QTest::newRow("signed package") << "none" << true;
    QTest::newRow("signature as Base64 text") << "base64" << true;
    QTest::newRow("empty file signed") << "empty" << true;
    QTest::newRow("one byte changed") << "byte" << false;
    QTest::newRow("another key") << "key" << false;
    QTest::newRow("signature missing") << "missing" << false;
    QTest::newRow("signature truncated") << "truncated" << false;
    QTest::newRow("key not Base64") << "badkey" << false;
    QTest::newRow("second of two keys named") << "twokeys" << true;
    QTest::newRow("three keys named") << "threekeys" << false;
    QTest::newRow("signed with two keys, desk knows the new one") << "both" << true;
    QTest::newRow("two signatures, the valid one damaged") << "bothdamaged" << false;
}

void TestPackageSignature::verify()
{
    QFETCH(QString, change);
    QFETCH(bool, valid);
    QString path = m_sandbox.temp() + "/OrraTovaUpgrade3.2.10.zip";
    QByteArray signature = readFile(path + ".sig");
    QCOMPARE(signature.size(), PackageSignature::signatureSize); // one key: the raw bytes
    QString key = m_publicKey;
    if (change == "base64") {
        // The line break at the end has to be tolerated along with the Base64 form.
        signature = signature.toBase64() + "\n";
    } else if (change == "empty") {
        path = m_sandbox.temp() + "/empty.7z";
        signature = readFile(path + ".sig");
    } else if (change == "byte") {
        QByteArray content = readFile(path);
        // Flips the lowest bit of one byte. Byte 1000 was written as 7003 cut to eight bits, which
        // is 91, and becomes 90. The signature read above stays that of the unchanged content.
        content[1000] = char(content[1000] ^ 1);
        path += ".changed";
        writeFile(path, content);
    } else if (change == "key") {
        key = m_otherPublicKey;
    } else if (change == "missing") {
        signature.clear();
    } else if (change == "truncated") {
        signature.chop(1);
    } else if (change == "badkey") {
        key = "not a key";
    } else if (change == "twokeys") {
        // The matching key comes second and after a blank, so the check must go on past the first
        // key and ignore the space.
        key = m_otherPublicKey + ", " + m_publicKey;
    } else if (change == "threekeys") {
        // The matching key is in the list and the signature is intact, so it is the number of keys
        // that gets this refused.
        key = m_otherPublicKey + "," + m_publicKey + "," + m_otherPublicKey;
    } else if (change.startsWith("both")) {
        path = m_sandbox.temp() + "/both.zip";
        signature = readFile(path + ".sig");
        // The desk knows only the other key, so the deploy key's signature in the same file cannot
        // help.
        key = m_otherPublicKey;
        if (change == "bothdamaged") {
            // Two signatures are stored as Base64 texts with one space between them, unlike the
            // raw bytes of a single one.
            QList<QByteArray> texts = signature.split(' ');
            QCOMPARE(texts.size(), 2);
            QByteArray second = QByteArray::fromBase64(texts[1]);
            // The bit is flipped in the decoded bytes, so the text stays well-formed Base64 of the
            // same length and only the signature check itself can fail.
            second[5] = char(second[5] ^ 1);
            signature = texts[0] + ' ' + second.toBase64();
        }
    }
    QCOMPARE(PackageSignature::verifyFile(path, signature, key), valid);
}

QTEST_GUILESS_MAIN(TestPackageSignature)
#include "tst_packagesignature.moc"
