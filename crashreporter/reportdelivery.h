#pragma once

#include "crashreport.h"
#include "reportaccount.h"

#include <functional>

class MimeMessage;

// Mails one crash report to the report mailbox: up to five attempts, each with new objects and
// a pause after each failed one. An attempt that throws is followed by the next at once.
class ReportDelivery final
{
public:
    enum class Outcome { Delivered, Unreachable, Refused };

    static constexpr int maxAttempts = 5;
    static constexpr int defaultRetryPause = 1000; // milliseconds

    explicit ReportDelivery(const ReportAccount &account);

    void setRetryPause(int milliseconds) { m_retryPause = milliseconds; }
    // How long the server may take to accept the mail after its last byte; 0 keeps the
    // client's reply limit.
    void setDataReplyTimeout(int milliseconds) { m_dataReplyTimeout = milliseconds; }

    // Unreachable when the last attempt could not even reach the server's greeting.
    Outcome deliver(const CrashReport &report) const;

    // Runs tryOnce until it delivers, at most maxAttempts times, pausing after each failure.
    static Outcome retry(const std::function<Outcome()> &tryOnce, int pauseMilliseconds);

private:
    Outcome attempt(const CrashReport &report) const;
    void compose(MimeMessage &message, const CrashReport &report) const;

    const ReportAccount m_account;
    int m_retryPause = defaultRetryPause;
    int m_dataReplyTimeout = 0;
};
