#include "relayreply.h"

#include <QRegularExpression>

#include <optional>

namespace RelayReply {

namespace {

constexpr int anyDetail = -1;

// Subjects of enhanced codes.
constexpr int other = 0;
constexpr int address = 1;
constexpr int mailbox = 2;
constexpr int mailSystem = 3;
constexpr int network = 4;
constexpr int protocol = 5;
constexpr int content = 6;
constexpr int security = 7;

struct SubjectRule
{
    int subject;
    int detail;
    Verdict whenPermanent;
    Verdict whenTransient;
};

// First match wins. A message too large for the mailbox or the system is its content refused.
constexpr SubjectRule subjectRules[] = {
    {address, anyDetail, Verdict::Drop, Verdict::Keep},
    {content, anyDetail, Verdict::Drop, Verdict::Keep},
    {mailbox, 3, Verdict::Drop, Verdict::Keep}, // longer than the mailbox takes
    {mailSystem, 4, Verdict::Drop, Verdict::Keep}, // larger than the system takes
    {mailbox, anyDetail, Verdict::KeepAndBackOff, Verdict::KeepAndBackOff}, // full, disabled
    {mailSystem, anyDetail, Verdict::KeepAndBackOff, Verdict::KeepAndBackOff},
    {network, anyDetail, Verdict::KeepAndBackOff, Verdict::KeepAndBackOff}, // congestion, quota
    {protocol, anyDetail, Verdict::Keep, Verdict::Keep},
    {security, anyDetail, Verdict::KeepAndBackOff, Verdict::KeepAndBackOff}, // login, throttle
};

// Replies without an enhanced code (or with one of the subject "other"), by the reply code.
Verdict byReplyCode(int code)
{
    switch (code) {
    case 450: // mailbox busy
    case 452: // storage full
    case 454: // login or TLS not available for now
        return Verdict::KeepAndBackOff;
    case 551: // not local
    case 552: // larger than the server takes
    case 553: // mailbox name not allowed
        return Verdict::Drop;
    case 500:
    case 501:
    case 502:
    case 503:
    case 504:
    case 555: // the dialogue itself: a later run may go through
        return Verdict::Keep;
    default:
        break;
    }
    return code / 100 == 5 ? Verdict::KeepAndBackOff : Verdict::Keep;
}

struct EnhancedCode
{
    int statusClass = 0;
    int subject = 0;
    int detail = 0;
};

// The enhanced code that opens the text of a reply line.
std::optional<EnhancedCode> enhancedCode(int code, const QString &line)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9]{3}[ -]([245])\\.([0-9]{1,3})\\.([0-9]{1,3})(?: |$)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch() || match.captured(1).toInt() != code / 100)
        return std::nullopt;
    return EnhancedCode{match.captured(1).toInt(), match.captured(2).toInt(),
                        match.captured(3).toInt()};
}

} // namespace

Verdict verdict(int code, const QString &line)
{
    if (code == 421) // closes the session whatever was asked
        return Verdict::KeepAndBackOff;
    const std::optional<EnhancedCode> enhanced = enhancedCode(code, line);
    if (!enhanced || enhanced->subject == other)
        return byReplyCode(code);
    for (const SubjectRule &rule : subjectRules) {
        if (rule.subject == enhanced->subject
            && (rule.detail == anyDetail || rule.detail == enhanced->detail))
            return enhanced->statusClass == 5 ? rule.whenPermanent : rule.whenTransient;
    }
    return byReplyCode(code); // a subject beyond those known
}

} // namespace RelayReply
