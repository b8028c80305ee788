#pragma once

#include "smtpclient.h"

#include <QString>

class DeploymentFile;

// The mailbox that receives crash reports, the server it lives on and the account that sends
// them there, from the [crashreporter] section of deployment.ini in the installation folder,
// read verbatim. Missing keys keep the defaults below; the password has none and comes only
// from the file. It is never logged or
// shown. A value with outer blanks is written in double quotes.
class ReportAccount final
{
public:
    QString host = QStringLiteral("smtp.tova.example");
    int port = 25;
    QString mailbox = QStringLiteral("crashreport@tova.example");
    // The login for the server; empty: the mailbox's own.
    QString user;
    QString password;
    SmtpClient::ConnectionType connection = SmtpClient::TcpConnection;
    // Crash files go as one ZIP even when the server would take them as they are.
    bool compressAttachments = false;

    QString login() const { return user.isEmpty() ? mailbox : user; }

    // Reads folder + "/deployment.ini".
    static ReportAccount load(const QString &folder);
    static ReportAccount fromFile(const DeploymentFile &ini);
};
