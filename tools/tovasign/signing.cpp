/*
 * Makes, stores and uses signing keys through libsodium, and lays out signatures as raw bytes or
 * text. Failure is reported as an empty key pair or byte array, so callers must test for that.
 * Functions that need libsodium initialise it themselves, which may be repeated, so no call order
 * is required.
 */
#include "signing.h"

#include <sodium.h>

namespace Signing {

namespace {

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

// libsodium writes into memory it is given, so the array must have its full size beforehand.
QByteArray keyBytes(int size)
{
    return QByteArray(size, '\0');
}

// data() detaches the array, so writing does not reach copies that share its buffer.
unsigned char *writable(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// Only the text that Base64-encodes its bytes back exactly: no stray characters, no missing or
// extra padding, no bits hidden in the last character.
QByteArray canonicalBase64(const QByteArray &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // "QQ==" and "QR==" both stand for the byte "A", but "A" encodes to "QQ==", so the second is
    // refused.
    if (!decoded || decoded.decoded.toBase64() != text)
        return QByteArray();
    return decoded.decoded;
}

} // namespace

KeyPair generateKeyPair()
{
    KeyPair keys{keyBytes(crypto_sign_PUBLICKEYBYTES), keyBytes(crypto_sign_SECRETKEYBYTES)};
    if (sodium_init() < 0 || crypto_sign_keypair(writable(keys.publicKey),
                                                 writable(keys.secretKey)) != 0)
        return KeyPair();
    return keys;
}

KeyPair readSecretKeyFile(const QByteArray &content)
{
    // Trimming takes off the newline that secretKeyFileContent adds.
    const QByteArray secret = canonicalBase64(content.trimmed());
    if (secret.size() != crypto_sign_SECRETKEYBYTES || sodium_init() < 0)
        return KeyPair();
    // The pair is derived anew and compared with the content, so a key with a damaged second half
    // is refused; the public key comes out of the same step.
    KeyPair rebuilt{keyBytes(crypto_sign_PUBLICKEYBYTES), keyBytes(crypto_sign_SECRETKEYBYTES)};
    // The first half of a secret key is the seed that the whole pair derives from.
    if (crypto_sign_seed_keypair(writable(rebuilt.publicKey), writable(rebuilt.secretKey),
                                 bytes(secret))
            != 0
        || sodium_memcmp(rebuilt.secretKey.constData(), secret.constData(),
                         crypto_sign_SECRETKEYBYTES)
               != 0)
        return KeyPair();
    return rebuilt;
}

QByteArray secretKeyFileContent(const KeyPair &keys)
{
    return keys.secretKey.toBase64() + '\n';
}

QByteArray sign(const KeyPair &keys, const unsigned char *data, qint64 size)
{
    // A negative size would turn into a huge length in the conversion below.
    if (keys.publicKey.size() != crypto_sign_PUBLICKEYBYTES
        || keys.secretKey.size() != crypto_sign_SECRETKEYBYTES || size < 0
        || sodium_init() < 0)
        return QByteArray();
    QByteArray signature = keyBytes(crypto_sign_BYTES);
    const auto length = static_cast<unsigned long long>(size);
    // Each new signature is verified at once, so a pair whose halves do not belong together yields
    // none.
    if (crypto_sign_detached(writable(signature), nullptr, data, length, bytes(keys.secretKey))
            != 0
        || crypto_sign_verify_detached(bytes(signature), data, length, bytes(keys.publicKey))
               != 0)
        return QByteArray();
    return signature;
}

QByteArray signatureFileContent(const QList<QByteArray> &signatures)
{
    // One signature is written as its 64 raw bytes; two become 88 characters each, with a space
    // and a newline: 178 bytes.
    return signatures.size() == 1 ? signatures.first() : signatureText(signatures) + '\n';
}

QByteArray signatureText(const QList<QByteArray> &signatures)
{
    QByteArrayList texts;
    for (const QByteArray &signature : signatures)
        texts.append(signature.toBase64());
    return texts.join(' ');
}

} // namespace Signing
