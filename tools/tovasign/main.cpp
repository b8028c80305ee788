// Makes the key pair of a deployment and signs its packages and installers, so that the
// launcher can verify what it downloads before anything of it is installed or started.

#include "signing.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int usage()
{
    err() << "usage:\n"
             "  tovasign keygen SECRETKEYFILE   write a new secret key, print the public key\n"
             "  tovasign sign SECRETKEYFILE FILE   write FILE.sig (64 raw bytes)\n";
    return 2;
}

bool writeFile(const QString &path, const QByteArray &content, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content) == content.size() && file.commit();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int keygen(const QString &secretKeyFile)
{
    const Signing::KeyPair keys = Signing::generateKeyPair();
    if (keys.secretKey.isEmpty()
        || !writeFile(secretKeyFile, Signing::secretKeyFileContent(keys), true)) {
        err() << "cannot write " << secretKeyFile << '\n';
        return 1;
    }
    out() << "updatePublicKey=" << keys.publicKey.toBase64() << '\n';
    return 0;
}

int sign(const QString &secretKeyFile, const QString &path)
{
    const Signing::KeyPair keys = Signing::readSecretKeyFile(readFile(secretKeyFile));
    if (keys.secretKey.isEmpty()) {
        err() << secretKeyFile << " is not a secret key written by tovasign keygen\n";
        return 1;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err() << "cannot read " << path << '\n';
        return 1;
    }
    const qint64 size = file.size();
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    const QByteArray signature = data ? Signing::sign(keys, data, size) : QByteArray();
    if (signature.isEmpty() || !writeFile(path + ".sig", signature, false)) {
        err() << "cannot sign " << path << '\n';
        return 1;
    }
    out() << "wrote " << path << ".sig\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("keygen"))
        return keygen(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("sign"))
        return sign(args[1], args[2]);
    return usage();
}
