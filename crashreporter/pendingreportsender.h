#pragma once

#include "reportaccount.h"
#include "reportdelivery.h"
#include "reportoutbox.h"

#include <QSet>
#include <QString>

// The crash reporter's run without a window ("--send-pending"), started by the launcher: sends
// the reports kept in the outbox, oldest first, and removes each one delivered or refused for
// good. One run at a time; a report that another process holds is left to it. A report that
// cannot be read, that went out once without a reply, or that has had its tries (20, or 7 days
// since the first) is removed unsent. When the server cannot be reached or refuses the login
// the run ends: the rest wait for the next one.
class PendingReportSender final
{
public:
    static QString argument() { return QStringLiteral("--send-pending"); }

    PendingReportSender(const ReportOutbox &outbox, const ReportAccount &account,
                        const ReportDelivery::Limits &limits = ReportDelivery::Limits());

    // The number of reports delivered; -1 when another run is already under way.
    int run() const;

private:
    enum class Step { Delivered, Skipped, EndRun };
    QString oldestUntried(const QSet<QString> &tried) const;
    Step sendOne(const QString &reportFolder) const;
    static bool dropsUnsendable(const QString &reportFolder);

    const ReportOutbox m_outbox;
    const ReportDelivery m_delivery;
};
