#pragma once

#include <QLoggingCategory>

// The programs' logging categories, one per stage that support follows in the log. Debug lines
// are off unless QT_LOGGING_RULES turns them on ("tova.*.debug=true").
Q_DECLARE_LOGGING_CATEGORY(startupLog) // tova.startup: versions, the first window
Q_DECLARE_LOGGING_CATEGORY(updateLog)  // tova.update: version request, downloads, signatures
Q_DECLARE_LOGGING_CATEGORY(installLog) // tova.install: packages, rollback, self-replacement
Q_DECLARE_LOGGING_CATEGORY(loginLog)   // tova.login: sign-in and hand-off to the client
Q_DECLARE_LOGGING_CATEGORY(reportLog)  // tova.report: the crash report and its account
Q_DECLARE_LOGGING_CATEGORY(mailLog)    // tova.mail: the SMTP dialogue
