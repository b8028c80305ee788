// Command lines by the Windows rules: quoting then splitting gives the arguments back, for the
// 7-Zip command as for any list, and the client's unquoted parameters split into their four
// fields whenever the values hold no blank or quote.

#include "fuzzcheck.h"
#include "install/argumentquoting.h"
#include "login/clienthandoff.h"
#include "platform.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const QString &parameters)
{
    return tova::platform::splitCommandLine(parameters.toUtf8().toStdString());
}

std::vector<std::string> utf8(const QStringList &arguments)
{
    std::vector<std::string> result;
    for (const QString &argument : arguments)
        result.push_back(argument.toUtf8().toStdString());
    return result;
}

bool fitsUnquoted(const QString &value)
{
    static const QString breaking = QStringLiteral(" \t\"");
    for (const QChar c : value) {
        if (breaking.contains(c))
            return false;
    }
    return !value.isEmpty();
}

void checkClientParameters(const QString &user, const QString &password, bool remember,
                           bool automatic)
{
    if (!fitsUnquoted(user) || !fitsUnquoted(password))
        return;
    const QString line = ClientHandOff::commandLine(user, password, remember, automatic);
    const QString flags[] = {QStringLiteral("F"), QStringLiteral("T")};
    FUZZ_CHECK(split(line) == utf8({user, password, flags[remember], flags[automatic]}));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Arguments are separated by zero bytes: the one character no command line can carry.
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QStringList arguments;
    for (const QByteArray &piece : bytes.split('\0'))
        arguments << QString::fromUtf8(piece);

    FUZZ_CHECK(split(ArgumentQuoting::join(arguments)) == utf8(arguments));
    for (const QString &path : arguments) {
        const QString sevenZip = QStringLiteral("x %1 -out").arg(ArgumentQuoting::quote(path));
        FUZZ_CHECK(split(sevenZip) == utf8({QStringLiteral("x"), path, QStringLiteral("-out")}));
    }
    if (arguments.size() >= 2) {
        const bool remember = !bytes.isEmpty() && (bytes.at(0) & 1);
        const bool automatic = !bytes.isEmpty() && (bytes.at(0) & 2);
        checkClientParameters(arguments.at(0), arguments.at(1), remember, automatic);
    }
    return 0;
}
