#pragma once

#include "crashreport.h"
#include "reportaccount.h"
#include "reportdelivery.h"
#include "reportoutbox.h"

#include <QSet>
#include <QString>

#include <functional>

// The crash reporter's run without a window ("--send-pending"), started by the launcher: sends
// the reports kept in the outbox, oldest first, and removes each one delivered or refused for
// good. One run at a time; a report that another process holds is left to it. A report that
// cannot be read, or that has had its tries (20 offers to the server, or 7 days since it was
// made), is removed unsent; one that went out without a reply goes again. When the server
// cannot be reached or refuses the login for reasons of its own the run ends: the rest wait
// for the next one. When it pushes back (not available, busy, throttling, out of quota, a
// refused login or connection) the outbox also notes a time before which no run tries again,
// drawn with full jitter (ReportPacing), so that desks do not all come back at once; a delivery
// clears it. A desk outside the fleet's report share mails nothing and keeps its reports until
// their time ends.
class PendingReportSender final
{
public:
    static QString argument() { return QStringLiteral("--send-pending"); }
    // Even over 32 bits; picks the wait after a push-back.
    using Draw = std::function<quint32()>;

    PendingReportSender(const ReportOutbox &outbox, const ReportAccount &account,
                        const ReportDelivery::Limits &limits = ReportDelivery::Limits(),
                        const Draw &draw = systemDraw);

    // The number of reports delivered; -1 when another run is already under way.
    int run() const;

private:
    enum class Step { Delivered, Skipped, EndRun, PushedBack };
    static quint32 systemDraw();
    bool mayMail() const;
    QString oldestUntried(const QSet<QString> &tried) const;
    Step sendOne(const QString &reportFolder) const;
    static bool dropsUnsendable(const QString &reportFolder,
                                const std::optional<CrashReport> &report);

    const ReportOutbox m_outbox;
    const ReportDelivery m_delivery;
    const Draw m_draw;
};
