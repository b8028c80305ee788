#pragma once

#include "smtpclient.h"

#include <QString>

class DeploymentFile;

// The mailbox that receives crash reports and the server it lives on, from the [crashreporter]
// section of deployment.ini in the installation folder, read verbatim. Missing keys keep the
// defaults below; the password has none and comes only from the file. It is never logged or
// shown. A value with outer blanks is written in double quotes.
class ReportAccount final
{
public:
    QString host = QStringLiteral("smtp.tova.example");
    int port = 25;
    QString mailbox = QStringLiteral("crashreport@tova.example");
    QString password;
    SmtpClient::ConnectionType connection = SmtpClient::TcpConnection;

    // Reads folder + "/deployment.ini".
    static ReportAccount load(const QString &folder);
    static ReportAccount fromFile(const DeploymentFile &ini);
};
