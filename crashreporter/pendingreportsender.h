#pragma once

#include "reportaccount.h"
#include "reportdelivery.h"
#include "reportoutbox.h"

#include <QSet>
#include <QString>

#include <functional>

// The crash reporter's run without a window ("--send-pending"), started by the launcher: sends
// the reports kept in the outbox, oldest first, and removes each one delivered or refused for
// good. One run at a time; a report that another process holds is left to it. A report that
// cannot be read, that went out once without a reply, or that has had its tries (20, or 7 days
// since the first) is removed unsent. When the server cannot be reached or refuses the login
// the run ends: the rest wait for the next one. When it pushes back (421, a refused connection)
// the outbox also notes a time before which no run tries again, drawn with full jitter
// (ReportPacing), so that desks do not all come back at once; a delivery clears it. A desk
// outside the fleet's report share removes what the outbox holds and mails nothing.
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
    static bool dropsUnsendable(const QString &reportFolder);

    const ReportOutbox m_outbox;
    const ReportDelivery m_delivery;
    const Draw m_draw;
};
