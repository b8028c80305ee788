/*
 * The QtInfoMsg threshold lets info and graver lines through by default and holds back each
 * category's debug lines.
 */
#include "logcategories.h"

Q_LOGGING_CATEGORY(startupLog, "tova.startup", QtInfoMsg)
Q_LOGGING_CATEGORY(updateLog, "tova.update", QtInfoMsg)
Q_LOGGING_CATEGORY(installLog, "tova.install", QtInfoMsg)
Q_LOGGING_CATEGORY(loginLog, "tova.login", QtInfoMsg)
Q_LOGGING_CATEGORY(reportLog, "tova.report", QtInfoMsg)
Q_LOGGING_CATEGORY(mailLog, "tova.mail", QtInfoMsg)
