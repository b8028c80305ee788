/*
 * Turns the signature states of installer and launcher into one verdict with a reason for the log.
 * decide() is a chain of early returns whose order matters: a failed update key check refuses
 * first, then the installer's own state is judged, then the launcher's, and the signers are
 * compared only when both are verified. It keeps no state, so the result depends on the evidence
 * alone.
 */
#include "update/installertrust.h"

namespace InstallerTrust {

namespace {

using State = tova::platform::CodeSignature::State;

QString stateName(State state)
{
    switch (state) {
    case State::Verified:
        return QStringLiteral("verified");
    case State::Unsigned:
        return QStringLiteral("unsigned");
    case State::Rejected:
        return QStringLiteral("rejected");
    case State::Unavailable:
        return QStringLiteral("not checkable here");
    }
    return QString();
}

QString signer(const tova::platform::CodeSignature &signature)
{
    return QString::fromStdString(signature.signer);
}

} // namespace

Decision decide(const Evidence &evidence)
{
    // An empty optional does not equal false, so a check that was not made passes here. Coming
    // first, a failed check refuses even where the system has no code signatures.
    if (evidence.packageSignatureValid == false)
        return {Verdict::Refuse, QStringLiteral("it does not verify against the update key")};
    switch (evidence.installer.state) {
    case State::Unavailable:
        // No system that lacks code signatures grants rights on the start either.
        return {Verdict::Start, QStringLiteral("no code signature checked, as this system has "
                                               "none")};
    // The status is padded to eight hex digits, so 5 is logged as 0x00000005.
    case State::Unsigned:
    case State::Rejected:
        return {Verdict::Refuse,
                QStringLiteral("its code signature is %1 (status 0x%2)")
                    .arg(stateName(evidence.installer.state))
                    .arg(evidence.installer.status, 8, 16, QLatin1Char('0'))};
    case State::Verified:
        break;
    }
    // A launcher that carries a signature which no longer verifies is no developer build.
    if (evidence.launcher.state == State::Rejected) {
        return {Verdict::Refuse, QStringLiteral("the launcher's own code signature is rejected "
                                                "(status 0x%1), so no signer can be compared")
                                     .arg(evidence.launcher.status, 8, 16, QLatin1Char('0'))};
    }
    // Rejected was handled above, so this covers a launcher that is unsigned or not checkable.
    if (evidence.launcher.state != State::Verified) {
        return {Verdict::StartUncompared,
                QStringLiteral("signed by %1; the launcher itself is %2, so the signers "
                               "cannot be compared")
                    .arg(signer(evidence.installer), stateName(evidence.launcher.state))};
    }
    // The names are compared exactly, so a difference in case alone refuses.
    if (evidence.installer.signer != evidence.launcher.signer) {
        return {Verdict::Refuse, QStringLiteral("signed by %1, not by the launcher's signer %2")
                                     .arg(signer(evidence.installer), signer(evidence.launcher))};
    }
    return {Verdict::Start, QStringLiteral("signed by %1, as the launcher is")
                                .arg(signer(evidence.installer))};
}

} // namespace InstallerTrust
