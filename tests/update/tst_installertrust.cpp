/*
 * Checks two decisions by table: the verdict on an installer, from its signature, the launcher's
 * and an optional key check, and the step that follows an installer that was not started. Each
 * data function fills the rows for the test function it is named after, which runs once per row.
 * The signature results are built by hand, so no row needs a signed file or a certificate store.
 */
#include "update/elevatedinstaller.h"
#include "update/installertrust.h"

#include <QtTest>

#include <optional>

using InstallerTrust::Verdict;
using tova::platform::CodeSignature;
using Outcome = ElevatedInstaller::Outcome;
using NextStep = ElevatedInstaller::NextStep;
using State = CodeSignature::State;

// Test columns pass their values through QMetaType. The macro specialises a Qt template, so these
// lines stand outside any namespace and ahead of the first addColumn().
Q_DECLARE_METATYPE(CodeSignature)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(NextStep)

namespace {
const std::string publisher = "CN=Tova Publisher, O=Tova, C=DE";

CodeSignature signedBy(const std::string &signer)
{
    return CodeSignature{State::Verified, signer, 0};
}

// The signer stays empty, so only signedBy() yields a subject that can be compared. Only Unsigned
// gets a code other than zero.
CodeSignature inState(State state)
{
    return CodeSignature{state, std::string(), state == State::Unsigned ? 0x800B0100u : 0u};
}
} // namespace

// Whether a full installer may be started with the administrator's rights, and what follows
// one that was not started. Windows alone can show a real signer or a refused prompt: these
// tables are where the decisions are proved.
class TestInstallerTrust final : public QObject
{
    Q_OBJECT

private slots:
    void decide_data();
    void decide();
    void nextStep_data();
    void nextStep();
};

void TestInstallerTrust::decide_data()
{
    QTest::addColumn<CodeSignature>("installer");
    QTest::addColumn<CodeSignature>("launcher");
    QTest::addColumn<std::optional<bool>>("keySignature"); // none: the deployment has no key
    QTest::addColumn<Verdict>("verdict");

    // An empty optional means no key check took place, which differs from a failed one: with the
    // same signer, the first starts the installer and false refuses it.
    const std::optional<bool> noKey;
    const auto start = Verdict::Start;
    const auto refuse = Verdict::Refuse;
    const CodeSignature ours = signedBy(publisher);
    const CodeSignature renewed = signedBy(publisher); // a new certificate, the same subject
    const CodeSignature theirs = signedBy("CN=Someone Else, O=Elsewhere, C=DE");
    QTest::newRow("same signer, no key") << ours << renewed << noKey << start;
    QTest::newRow("same signer, key verifies") << ours << ours << std::optional(true) << start;
    QTest::newRow("same signer, key does not verify")
        << ours << ours << std::optional(false) << refuse;
    QTest::newRow("another signer") << theirs << ours << noKey << refuse;
    // A key signature that verifies does not make up for a different signer.
    QTest::newRow("another signer, key verifies") << theirs << ours << std::optional(true)
                                                  << refuse;
    QTest::newRow("unsigned installer") << inState(State::Unsigned) << ours << noKey << refuse;
    QTest::newRow("rejected installer") << inState(State::Rejected) << ours << noKey << refuse;
    // Both signers are empty and therefore equal, yet this must not pass as the same signer.
    QTest::newRow("unsigned installer, unsigned launcher")
        << inState(State::Unsigned) << inState(State::Unsigned) << noKey << refuse;
    // The installer's signature holds but there is no signer to compare it with, hence a verdict
    // of its own. A failed key check still turns it into a refusal, as the next row shows.
    QTest::newRow("unsigned launcher: cannot compare")
        << ours << inState(State::Unsigned) << noKey << Verdict::StartUncompared;
    QTest::newRow("unsigned launcher, key does not verify")
        << ours << inState(State::Unsigned) << std::optional(false) << refuse;
    // A rejected launcher signature is not handled like a missing one: the result is Refuse, not
    // StartUncompared.
    QTest::newRow("launcher's own signature rejected")
        << ours << inState(State::Rejected) << noKey << refuse;
    // With signatures unavailable on both sides the key check alone decides: none or true starts,
    // false refuses.
    QTest::newRow("no code signatures on this system, no key")
        << inState(State::Unavailable) << inState(State::Unavailable) << noKey << start;
    QTest::newRow("no code signatures on this system, key verifies")
        << inState(State::Unavailable) << inState(State::Unavailable) << std::optional(true)
        << start;
    QTest::newRow("no code signatures on this system, key does not verify")
        << inState(State::Unavailable) << inState(State::Unavailable) << std::optional(false)
        << refuse;
}

void TestInstallerTrust::decide()
{
    QFETCH(CodeSignature, installer);
    QFETCH(CodeSignature, launcher);
    QFETCH(std::optional<bool>, keySignature);
    QFETCH(Verdict, verdict);

    // Installer and launcher have the same type, so swapping them would compile. The "unsigned
    // installer" row would notice: its swapped input is that of the row expecting StartUncompared.
    const InstallerTrust::Decision decision =
        InstallerTrust::decide({installer, launcher, keySignature});
    QCOMPARE(decision.verdict, verdict);
    QVERIFY(!decision.reason.isEmpty()); // the log says why
}

void TestInstallerTrust::nextStep_data()
{
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<NextStep>("step");

    // When the update is only recommended, these three outcomes all lead on to the login.
    for (const Outcome outcome : {Outcome::Refused, Outcome::Declined, Outcome::Failed}) {
        const QByteArray name = QMetaEnum::fromType<Outcome>().valueToKey(int(outcome));
        QTest::newRow(name + ", recommended") << outcome << false << NextStep::LogIn;
    }
    // When it is mandatory the outcome matters: a declined prompt is offered again, while a
    // refusal or a failure ends in the failure dialog.
    QTest::newRow("Declined, mandatory") << Outcome::Declined << true << NextStep::OfferAgain;
    QTest::newRow("Refused, mandatory") << Outcome::Refused << true << NextStep::FailureDialog;
    QTest::newRow("Failed, mandatory") << Outcome::Failed << true << NextStep::FailureDialog;
}

void TestInstallerTrust::nextStep()
{
    QFETCH(Outcome, outcome);
    QFETCH(bool, mandatory);
    QFETCH(NextStep, step);

    QCOMPARE(ElevatedInstaller::nextStep(outcome, mandatory), step);
}

QTEST_GUILESS_MAIN(TestInstallerTrust)
#include "tst_installertrust.moc"
