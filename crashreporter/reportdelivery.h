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
// A message written whole without a reply may have reached the server: it goes again at a
// later run, with the same Message-ID, so that a report arrives at least once. The server's
// refusals are read by RelayReply. A report too large for the server's announced limit goes
// with its crash files in one ZIP, or without its dump, saying so. A report may open with a
// sentence that counts the crashes before it that made no report. Every session that got a
// greeting ends with QUIT.
class ReportDelivery final
{
public:
    enum class Outcome {
        Delivered,
        Unreachable, // no greeting from the server
        Deferred, // kept: a refusal for now, or a lost connection, before the message was whole
        DeferredAfterData, // the same once the message had been written whole
        Rejected, // the address or the content refused for good
        LoginRefused, // a refused login that says nothing of the server's load
        Unconfirmed, // the message was written whole and no reply came
        // The server takes no report now (not available, busy, throttling, out of quota,
        // refusing the login, or refusing the connection). No further attempt follows.
        PushedBack
    };

    using Limits = DeliveryLimits;

    static constexpr int maxAttempts = 5;

    explicit ReportDelivery(const ReportAccount &account, const Limits &limits = Limits());

    // Called at the first attempt of a delivery that offers the report (MAIL FROM).
    using Offered = std::function<void()>;

    // Unreachable when the last attempt could not even reach the server's greeting.
    Outcome deliver(const CrashReport &report, const Offered &offered = {}) const;
    // Delivers a report kept in the outbox at folder: counts a try there once the server is
    // offered the report, and removes the folder once delivered or refused for good.
    Outcome deliverKept(const CrashReport &report, const QString &folder) const;

    // Runs tryOnce while it ends Unreachable or Deferred, at most maxAttempts times, pausing
    // after each such failure.
    static Outcome retry(const std::function<Outcome()> &tryOnce, int pauseMilliseconds);

private:
    enum class Form { AsTheyAre, Zipped, WithoutDump };

    // Sets written once the message has gone out whole.
    Outcome attempt(const CrashReport &report, ReportZip &zip, const Offered &offered,
                    bool &written) const;
    // written turns true, through the client's signal, while this runs.
    Outcome converse(SmtpClient &client, const CrashReport &report, ReportZip &zip,
                     const Offered &offered, const bool &written) const;
    static Outcome sessionRefused(const SmtpClient &client);
    static Outcome loginRefused(const SmtpClient &client);
    static Outcome refusal(const SmtpClient &client, bool written);
    static bool connectionRefused(const SmtpClient &client);
    std::unique_ptr<MimeMessage> fittingMessage(const SmtpClient &client,
                                                const CrashReport &report, ReportZip &zip) const;
    // Null when the form cannot be made.
    std::unique_ptr<MimeMessage> compose(const CrashReport &report, Form form, ReportZip &zip,
                                         qint64 sizeLimit) const;

    const ReportAccount m_account;
    const Limits m_limits;
};
