#pragma once

#include "update/tovaversionservice.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkReply>
#include <QString>

#include <memory>
#include <string>

// Parses the version service's JSON reply. Empty when the text is no JSON object or a value has
// the wrong type; "Parse JsonContent Error!" then goes to the debug log. The optional
// "rolloutPercent" and "crashReportPercent" never make a reply unusable: a wrong one reads as
// 0, which holds the roll-out back or mails no crash report. Likewise "deltas" that are no
// offers leave the full package alone.
std::shared_ptr<tova_ns::TovaVersionService> parseVersionReply(const std::string &text);

// What the deployment trusts in a reply. With signed updates only a valid, unexpired release
// statement signed by one of the keys is, and it is the only source of the values it names;
// without one the reply is unusable. Without signed updates the reply is taken as it is.
struct ReplyTrust
{
    bool signedUpdates = false;
    QString publicKeys;
    QDateTime now;
    // When the newest statement this desk accepted was issued: an older one, replayed to take
    // the desk back, counts as none. Invalid before the first.
    QDateTime newestIssued;
};

// The usable reply behind a finished version request, or empty when the login is to go on
// without an upgrade; each reason writes its own debug message. A reply whose packages would
// not be plain files in the temporary folder is unusable too.
std::shared_ptr<tova_ns::TovaVersionService> readVersionReply(QNetworkReply::NetworkError error,
                                                              const QByteArray &body,
                                                              const ReplyTrust &trust = {});

// Replaces the reply's values by those of its valid signed statement, logging each unsigned
// value that differed; false, logged, when the reply carries no valid statement.
bool takeSignedStatement(tova_ns::TovaVersionService &service, const ReplyTrust &trust);
