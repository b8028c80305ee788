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

// Returns the exit code for wrong use, so that main can pass it straight on; failed work gives 1.
int usage()
{
    err() << "usage:\n"
             "  tovasign keygen SECRETKEYFILE   write a new secret key, print the public key\n"
             "  tovasign sign SECRETKEYFILE [SECONDKEYFILE] FILE   write FILE.sig: 64 raw bytes,\n"
             "      or with two keys (while the deployment changes keys) both in Base64\n";
    return 2;
}

// For a secret the file is narrowed to its owner before the first byte goes in, so the key is not
// written under wider permissions. The target appears under its name only with commit.
bool writeFile(const QString &path, const QByteArray &content, bool secret)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (secret)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(content) == content.size() && file.commit();
}

// An unreadable file gives empty content, which sign then refuses as no key.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int keygen(const QString &secretKeyFile)
{
    const Signing::KeyPair keys = Signing::generateKeyPair();
    // The pair is checked first, so a failed generation does not write a key file.
    if (keys.secretKey.isEmpty()
        || !writeFile(secretKeyFile, Signing::secretKeyFileContent(keys), true)) {
        err() << "cannot write " << secretKeyFile << '\n';
        return 1;
    }
    // Printed only once the secret key is stored, so no public key is given out whose secret half
    // was lost.
    out() << "updatePublicKey=" << keys.publicKey.toBase64() << '\n';
    return 0;
}

// Reads all the keys before it touches the file, so a bad key leaves no signature file behind. The
// signatures follow the order in which the keys were named.
int sign(const QStringList &secretKeyFiles, const QString &path)
{
    QList<Signing::KeyPair> keyPairs;
    for (const QString &secretKeyFile : secretKeyFiles) {
        keyPairs.append(Signing::readSecretKeyFile(readFile(secretKeyFile)));
        if (keyPairs.last().secretKey.isEmpty()) {
            err() << secretKeyFile << " is not a secret key written by tovasign keygen\n";
            return 1;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        err() << "cannot read " << path << '\n';
        return 1;
    }
    const qint64 size = file.size();
    // An empty file cannot be mapped and is signed through a pointer to no bytes; a null pointer
    // is left to mean that mapping failed.
    const uchar *data = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
    QList<QByteArray> signatures;
    for (const Signing::KeyPair &keys : keyPairs)
        signatures.append(data ? Signing::sign(keys, data, size) : QByteArray());
    // A failed mapping or signature left an empty entry, so this one test covers both, and one
    // failing key of two stops the file from being written.
    if (signatures.contains(QByteArray())
        || !writeFile(path + ".sig", Signing::signatureFileContent(signatures), false)) {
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
    // For "sign K1 K2 F" the middle part is K1 and K2 and the last argument is F; with three
    // arguments the middle is K1 alone.
    if ((args.size() == 3 || args.size() == 4) && args[0] == QLatin1String("sign"))
        return sign(args.mid(1, args.size() - 2), args.last());
    return usage();
}
