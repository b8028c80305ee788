#pragma once

#include <QString>

#include <optional>

// What a refusal from the report server means for a kept report, read from its reply code and
// the enhanced status code that follows it (class.subject.detail). The class says whether the
// refusal is for now (4) or for good (5); the subject says what was refused. Only an address or
// a content refused for good drops a report; a server that is busy, throttling, out of quota,
// refusing the login or not available keeps every report and is left alone for a while.
namespace RelayReply {

enum class Verdict {
    Drop,
    Keep, // this report waits for a later run; the others may go now
    KeepAndBackOff // the server takes no report now: the run ends and waits
};

struct EnhancedCode
{
    int statusClass = 0;
    int subject = 0;
    int detail = 0;
};

// The enhanced code that opens the text of a reply line (such as "451 4.7.500 Server busy"),
// when its class matches the reply code's first digit.
std::optional<EnhancedCode> enhancedCode(int code, const QString &line);

// Decides on the last line of a refusal (a reply of class 4 or 5, or any other reply where
// another was expected).
Verdict verdict(int code, const QString &line);

} // namespace RelayReply
