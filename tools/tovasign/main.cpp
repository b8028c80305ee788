// Makes the key pair of a deployment and signs its packages and installers, so that the
// launcher can verify what it downloads before anything of it is installed or started.

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <sodium.h>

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
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secretKey);
    const QByteArray secret(reinterpret_cast<const char *>(secretKey), sizeof secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    if (!writeFile(secretKeyFile, secret.toBase64() + '\n', true)) {
        err() << "cannot write " << secretKeyFile << '\n';
        return 1;
    }
    out() << "updatePublicKey="
          << QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey).toBase64()
          << '\n';
    return 0;
}

int sign(const QString &secretKeyFile, const QString &path)
{
    const QByteArray secret = QByteArray::fromBase64(readFile(secretKeyFile).trimmed());
    QFile file(path);
    if (secret.size() != crypto_sign_SECRETKEYBYTES || !file.open(QIODevice::ReadOnly)) {
        err() << "cannot read the secret key or " << path << '\n';
        return 1;
    }
    const qint64 size = file.size();
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    unsigned char signature[crypto_sign_BYTES];
    if (!data
        || crypto_sign_detached(signature, nullptr, data, static_cast<unsigned long long>(size),
                                reinterpret_cast<const uchar *>(secret.constData()))
               != 0
        || !writeFile(path + ".sig", QByteArray(reinterpret_cast<char *>(signature),
                                                sizeof signature), false)) {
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
    if (sodium_init() < 0)
        return 1;
    if (args.size() == 2 && args[0] == QLatin1String("keygen"))
        return keygen(args[1]);
    if (args.size() == 3 && args[0] == QLatin1String("sign"))
        return sign(args[1], args[2]);
    return usage();
}
