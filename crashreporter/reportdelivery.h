#pragma once

#include "crashreport.h"
#include "reportaccount.h"

#include <functional>

class MimeMessage;

// The pauses and reply limits of a delivery, in milliseconds.
struct DeliveryLimits
{
    int retryPause = 1000; // after each failed attempt
    int responseTimeout = 5000; // the reply to each command
    // The reply to the final ".": a server may scan a large report for a long time first.
    int dataReplyTimeout = 10 * 60 * 1000;
};

// Mails one crash report to the report mailbox: up to five attempts, each with new objects and
// a pause after each failed one. An attempt that throws is followed by the next at once. A
// message written whole is never written again: without a reply the tries end.
class ReportDelivery final
{
public:
    enum class Outcome { Delivered, Unreachable, Refused, Unconfirmed };

    using Limits = DeliveryLimits;

    static constexpr int maxAttempts = 5;

    explicit ReportDelivery(const ReportAccount &account, const Limits &limits = Limits());

    // Told true once the message has been written whole, and false when the server then
    // answered without taking it.
    using UnconfirmedMark = std::function<void(bool unconfirmed)>;

    // Unreachable when the last attempt could not even reach the server's greeting.
    Outcome deliver(const CrashReport &report, const UnconfirmedMark &mark = {}) const;

    // Runs tryOnce until it delivers or leaves the message unconfirmed, at most maxAttempts
    // times, pausing after each failure.
    static Outcome retry(const std::function<Outcome()> &tryOnce, int pauseMilliseconds);

private:
    Outcome attempt(const CrashReport &report, const UnconfirmedMark &mark) const;
    void compose(MimeMessage &message, const CrashReport &report) const;

    const ReportAccount m_account;
    const Limits m_limits;
};
