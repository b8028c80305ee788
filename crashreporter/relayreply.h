#pragma once

#include <QString>

// What a refusal from the report server means for a kept report, read from its reply code and
// the enhanced status code that follows it (class.subject.detail). The class says whether the
// refusal is for now (4) or for good (5); the subject says what was refused. Only an address or
// a content refused for good drops a report; a server that is busy, throttling, out of quota,
// refusing the login or not available keeps every report and is left alone for a while.
namespace RelayReply {

enum class Verdict {
    Drop,
    Keep, // this report waits for another attempt or run; the others may go now
    KeepAndBackOff // the server takes no report now: the run ends and waits
};

// Decides on the last line of a refusal (a reply of class 4 or 5, or any other reply where
// another was expected), such as "451 4.7.500 Server busy". An enhanced code counts only when
// its class matches the reply code's first digit.
Verdict verdict(int code, const QString &line);

} // namespace RelayReply
