#pragma once

#include "crashreport.h"
#include "reportaccount.h"

#include <functional>
#include <memory>

class MimeMessage;
class ReportZip;
class SmtpClient;

// The pauses and reply limits of a delivery, in milliseconds.
struct DeliveryLimits
{
    int retryPause = 1000; // after each failed attempt
    int responseTimeout = 5000; // the reply to each command
    // The reply to the final ".": a server may scan a large report for a long time first.
    int dataReplyTimeout = 10 * 60 * 1000;
};

// Mails one crash report to the report mailbox: up to five attempts, each with new objects and
// a pause after each failed one. An attempt that throws is followed by the next at once. Only
// attempts that did not get the message to the server are tried again: a message is written
// whole at most once per delivery, and a reply that means "never" or "not now" ends the tries.
// A report too large for the server's announced limit goes with its crash files in one ZIP, or
// without its dump, saying so. A report may open with a sentence that counts the crashes before
// it that made no report.
class ReportDelivery final
{
public:
    enum class Outcome {
        Delivered,
        Unreachable, // no greeting from the server
        Deferred, // a temporary refusal (4xx) or a lost connection before the message was whole
        DeferredAfterData, // the same once the message had been written whole
        Rejected, // a permanent refusal (5xx) of the sender, a recipient or the message
        LoginRefused, // a permanent refusal (5xx) of the login: no report can go
        Unconfirmed, // the message was written whole and no reply came
        // The server is not taking mail now: it answered 421 or refused the connection. No
        // further attempt follows.
        PushedBack
    };

    using Limits = DeliveryLimits;

    static constexpr int maxAttempts = 5;

    explicit ReportDelivery(const ReportAccount &account, const Limits &limits = Limits());

    // Told true once the message has been written whole, and false when the server then
    // answered without taking it.
    using UnconfirmedMark = std::function<void(bool unconfirmed)>;

    // Unreachable when the last attempt could not even reach the server's greeting.
    Outcome deliver(const CrashReport &report, const UnconfirmedMark &mark = {}) const;
    // Delivers a report kept in the outbox at folder: counts the try there, marks the message
    // while its reply is unknown, and removes the folder once delivered or refused for good.
    Outcome deliverKept(const CrashReport &report, const QString &folder) const;

    // Runs tryOnce while it ends Unreachable or Deferred, at most maxAttempts times, pausing
    // after each such failure.
    static Outcome retry(const std::function<Outcome()> &tryOnce, int pauseMilliseconds);

private:
    enum class Form { AsTheyAre, Zipped, WithoutDump };

    // Sets written once the message has gone out whole.
    Outcome attempt(const CrashReport &report, ReportZip &zip, const UnconfirmedMark &mark,
                    bool &written) const;
    // written turns true, through the client's signal, while this runs.
    Outcome converse(SmtpClient &client, const CrashReport &report, ReportZip &zip,
                     const UnconfirmedMark &mark, const bool &written) const;
    static Outcome refusal(const SmtpClient &client, Outcome permanent, bool written);
    static bool pushedBack(const SmtpClient &client);
    std::unique_ptr<MimeMessage> fittingMessage(const SmtpClient &client,
                                                const CrashReport &report, ReportZip &zip) const;
    // Null when the form cannot be made.
    std::unique_ptr<MimeMessage> compose(const CrashReport &report, Form form, ReportZip &zip,
                                         qint64 sizeLimit) const;

    const ReportAccount m_account;
    const Limits m_limits;
};
