#pragma once

#include "reportaccount.h"
#include "reportdelivery.h"
#include "reportoutbox.h"

#include <QSet>
#include <QString>

// The crash reporter's run without a window ("--send-pending"), started by the launcher: sends
// the reports kept in the outbox, oldest first, and removes each one delivered. One run at a
// time; a report that another process holds is left to it, and a report that cannot be read,
// or that went out once without a reply, is removed. When the server cannot be reached the run ends: the rest wait for the next one.
class PendingReportSender final
{
public:
    static QString argument() { return QStringLiteral("--send-pending"); }

    PendingReportSender(const ReportOutbox &outbox, const ReportAccount &account,
                        const ReportDelivery::Limits &limits = ReportDelivery::Limits());

    // The number of reports delivered; -1 when another run is already under way.
    int run() const;

private:
    enum class Step { Delivered, Skipped, ServerUnreachable };
    QString oldestUntried(const QSet<QString> &tried) const;
    Step sendOne(const QString &reportFolder) const;

    const ReportOutbox m_outbox;
    const ReportDelivery m_delivery;
};
