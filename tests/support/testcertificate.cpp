/*
 * Builds a small certificate chain by running openssl three times. generate() writes the extension
 * file, then makes a self-signed authority, a server key with its request, and the server
 * certificate signed by that authority. Tests give the server certificateFile() and keyFile(), and
 * the client caCertificates(); these paths hold usable files only after generate() has returned
 * true.
 */
#include "testcertificate.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace {

// The -nodes option leaves the private keys unencrypted, so openssl does not ask for a passphrase
// and a server can load them unattended.
const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                        QStringLiteral("-nodes")};

} // namespace

TestCertificate::TestCertificate(const QString &folder)
    : m_folder(folder)
{}

bool TestCertificate::generate()
{
    QDir().mkpath(m_folder);
    const QString extensions = m_folder + QStringLiteral("/server.ext");
    QFile file(extensions);
    // Clients compare the host they connect to with subjectAltName, so both the name and the
    // address are listed.
    if (!file.open(QIODevice::WriteOnly)
        || file.write("basicConstraints=CA:FALSE\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0) {
        m_error = file.errorString();
        return false;
    }
    // The write is buffered; closing the file puts the text on disk before openssl reads it.
    file.close();
    const QString request = m_folder + QStringLiteral("/server.csr");
    // The order matters, as the last step reads the files of the first two. The first failure ends
    // the chain and leaves its message in m_error.
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                   + QStringList{QStringLiteral("-keyout"), m_folder + QStringLiteral("/ca.key"),
                                 QStringLiteral("-out"), caFile(), QStringLiteral("-days"),
                                 QStringLiteral("2"), QStringLiteral("-subj"),
                                 QStringLiteral("/CN=Tova Test Authority")})
           && openssl(QStringList{QStringLiteral("req")} + ecKey
                      + QStringList{QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                                    request, QStringLiteral("-subj"),
                                    QStringLiteral("/CN=localhost")})
           && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       request, QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"),
                       m_folder + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                       extensions, QStringLiteral("-out"), certificateFile()});
}

QList<QSslCertificate> TestCertificate::caCertificates() const
{
    return QSslCertificate::fromPath(caFile());
}

bool TestCertificate::openssl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is also false when openssl could not be started or takes over 30 seconds.
    // A crash is checked separately, because the exit code means nothing then.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0) {
        return true;
    }
    m_error = QStringLiteral("openssl %1 failed: %2")
                  .arg(arguments.first(), QString::fromUtf8(process.readAllStandardError()));
    return false;
}
