#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

// A throw-away certificate authority and a server certificate it signed for "localhost" and
// 127.0.0.1, made with the openssl program in the given folder.
class TestCertificate final
{
public:
    explicit TestCertificate(const QString &folder);

    bool generate();
    QString errorString() const { return m_error; }

    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }
    QString certificateFile() const { return m_folder + QStringLiteral("/server.pem"); }
    QString keyFile() const { return m_folder + QStringLiteral("/server.key"); }
    QList<QSslCertificate> caCertificates() const;

private:
    bool openssl(const QStringList &arguments);

    QString m_folder;
    QString m_error;
};
