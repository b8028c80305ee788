// The client's account file: whatever it holds, the avatar stays inside the accounts folder,
// and the password scrambling the client applies is undone exactly.

#include "fuzzcheck.h"
#include "login/accountconfig.h"
#include "quietlog.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

// How the client stores a password: each UTF-16 unit XOR the jid's unit at the same position
// (cyclically), as four hexadecimal digits; unchanged for an empty jid.
QString scramble(const QString &password, const QString &jid)
{
    if (jid.isEmpty())
        return password;
    QString stored;
    for (qsizetype i = 0; i < password.size(); ++i) {
        const ushort unit = password.at(i).unicode() ^ jid.at(i % jid.size()).unicode();
        stored += QStringLiteral("%1").arg(unit, 4, 16, QLatin1Char('0'));
    }
    return stored;
}

void checkAvatarPath(const QString &jid)
{
    const QString path = AccountConfig::avatarPath(jid);
    if (path.isEmpty())
        return;
    const QString accounts = QDir::homePath() + QStringLiteral("/tova/accounts/");
    // Windows takes "\" as a separator too.
    const QString slashed = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
    FUZZ_CHECK(QDir::cleanPath(slashed) == slashed);
    FUZZ_CHECK(path.startsWith(accounts + jid + QStringLiteral("/avatars/")));
}

void checkRoundTrip(const QString &password, const QString &jid)
{
    FUZZ_CHECK(AccountConfig::descramblePassword(scramble(password, jid), jid) == password);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    silenceQtMessages();
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    AccountConfig config{QString()};
    if (config.loadFrom(bytes)) {
        FUZZ_CHECK(config.rememberPassword() || config.password().isEmpty());
        checkAvatarPath(config.jid());
        checkRoundTrip(config.password(), config.jid());
    }
    // The raw bytes as a jid and a password: the file is not the only way to reach these.
    const qsizetype split = bytes.indexOf('\n');
    const QString jid = QString::fromUtf8(bytes.left(qMax<qsizetype>(split, 0)));
    checkAvatarPath(jid);
    checkRoundTrip(QString::fromUtf8(bytes.mid(split + 1)), jid);
    return 0;
}
