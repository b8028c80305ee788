// Signed updates. The first byte picks a property, the rest feeds it:
// 0: random keys, signatures and files never verify;
// 1: a file signed with a key verifies, and tampered in any byte (file or signature) does not;
// 2: tovasign, given any secret-key file, never makes a signature its public key rejects.

#include "fuzzcheck.h"
#include "signing.h"
#include "update/packagesignature.h"

#include <QByteArray>

#include <sodium.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int seedSize = crypto_sign_SEEDBYTES;

const uchar *bytes(const QByteArray &array)
{
    return reinterpret_cast<const uchar *>(array.constData());
}

bool verifies(const QByteArray &file, const QByteArray &signature, const QByteArray &publicKey)
{
    return PackageSignature::verifyData(bytes(file), file.size(), signature,
                                        QString::fromLatin1(publicKey.toBase64()));
}

// Forging takes the secret key; a match here would be a broken verifier.
void randomNeverVerifies(const QByteArray &input)
{
    const QByteArray key = input.left(PackageSignature::publicKeySize);
    const QByteArray signature = input.mid(key.size(), PackageSignature::signatureSize);
    const QByteArray file = input.mid(key.size() + signature.size());
    FUZZ_CHECK(!verifies(file, signature, key));
    FUZZ_CHECK(!PackageSignature::verifyData(bytes(file), file.size(), input,
                                             QString::fromLatin1(key)));
}

// input: seed, two bytes naming the position to change, the change, then the file.
void tamperedNeverVerifies(const QByteArray &input)
{
    if (input.size() < seedSize + 3)
        return;
    Signing::KeyPair keys{QByteArray(crypto_sign_PUBLICKEYBYTES, '\0'),
                          QByteArray(crypto_sign_SECRETKEYBYTES, '\0')};
    crypto_sign_seed_keypair(reinterpret_cast<uchar *>(keys.publicKey.data()),
                             reinterpret_cast<uchar *>(keys.secretKey.data()), bytes(input));
    const uint position = uchar(input[seedSize]) << 8 | uchar(input[seedSize + 1]);
    const char change = char(input[seedSize + 2] | 1); // never 0: something really changes
    QByteArray file = input.mid(seedSize + 3);
    QByteArray signature = Signing::sign(keys, bytes(file), file.size());
    FUZZ_CHECK(signature.size() == PackageSignature::signatureSize);
    FUZZ_CHECK(verifies(file, signature, keys.publicKey));
    FUZZ_CHECK(verifies(file, signature.toBase64(), keys.publicKey));

    const uint where = position % uint(file.size() + signature.size());
    QByteArray &target = where < uint(file.size()) ? file : signature;
    const uint at = where < uint(file.size()) ? where : where - uint(file.size());
    target[at] = char(target[at] ^ change);
    FUZZ_CHECK(!verifies(file, signature, keys.publicKey));
}

void signerKeepsItsWord(const QByteArray &input)
{
    const qsizetype end = input.indexOf('\0');
    const QByteArray keyFile = input.left(end < 0 ? input.size() : end);
    const QByteArray file = end < 0 ? QByteArray() : input.mid(end + 1);
    const Signing::KeyPair keys = Signing::readSecretKeyFile(keyFile);
    if (keys.secretKey.isEmpty())
        return;
    // What the deployment names as its key: the public half kept in the secret-key file.
    FUZZ_CHECK(keys.secretKey.mid(seedSize) == keys.publicKey);
    const QByteArray signature = Signing::sign(keys, bytes(file), file.size());
    FUZZ_CHECK(!signature.isEmpty());
    FUZZ_CHECK(verifies(file, signature, keys.publicKey));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || sodium_init() < 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    switch (data[0] % 3) {
    case 0:
        randomNeverVerifies(input);
        break;
    case 1:
        tamperedNeverVerifies(input);
        break;
    default:
        signerKeepsItsWord(input);
        break;
    }
    return 0;
}
