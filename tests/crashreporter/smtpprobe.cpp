// Connects once to an SMTP server on localhost over TLS and says whether the server's
// certificate was trusted: "smtpprobe ssl|starttls PORT [CAFILE]". The certificates of CAFILE
// are given to the client; the system's store is whatever this process sees. Exit status 0
// when connected, 1 when not.
#include "smtpclient.h"

#include <QCoreApplication>
#include <QSslCertificate>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const auto type = arguments.at(1) == QLatin1String("ssl") ? SmtpClient::SslConnection
                                                              : SmtpClient::TlsConnection;
    SmtpClient client(QStringLiteral("localhost"), arguments.at(2).toInt(), type);
    if (arguments.size() > 3)
        client.addCaCertificates(QSslCertificate::fromPath(arguments.at(3)));
    QObject::connect(&client, &SmtpClient::smtpError, [](SmtpClient::SmtpError error) {
        std::fprintf(stderr, "smtp error %d\n", int(error));
    });
    const bool connected = client.connectToHost();
    if (connected)
        client.quit();
    return connected ? 0 : 1;
}
