#pragma once

#include "update/tovaversionservice.h"

#include <QByteArray>
#include <QNetworkReply>

#include <memory>
#include <string>

// Parses the version service's JSON reply. Empty when the text is no JSON object or a value has
// the wrong type; "Parse JsonContent Error!" then goes to the debug log. The optional
// "rolloutPercent" and "crashReportPercent" never make a reply unusable: a wrong one reads as
// 0, which holds the roll-out back or mails no crash report. Likewise "deltas" that are no
// offers leave the full package alone.
std::shared_ptr<tova_ns::TovaVersionService> parseVersionReply(const std::string &text);

// The usable reply behind a finished version request, or empty when the login is to go on
// without an upgrade; each reason writes its own debug message. A reply whose packages would
// not be plain files in the temporary folder is unusable too.
std::shared_ptr<tova_ns::TovaVersionService> readVersionReply(QNetworkReply::NetworkError error,
                                                              const QByteArray &body);
