#include "portablefilename.h"

#include <QStringList>

#include <algorithm>

namespace {

bool isForbiddenCharacter(QChar character)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    // DEL is a valid name there, but no tool shows it: refused as before.
    return character.unicode() < 0x20 || character.unicode() == 0x7f
           || forbidden.contains(character);
}

// The device names, also with any extension and with the superscript digits that Windows
// takes for digits in them.
bool isDeviceName(const QString &name)
{
    static const QStringList devices = [] {
        QStringList names{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                          QStringLiteral("NUL"), QStringLiteral("CONIN$"),
                          QStringLiteral("CONOUT$")};
        const QString digits = QStringLiteral("0123456789\u00b9\u00b2\u00b3");
        for (const QChar digit : digits)
            names << QStringLiteral("COM") + digit << QStringLiteral("LPT") + digit;
        return names;
    }();
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1); // "aux .txt" is the device as well
    return devices.contains(base, Qt::CaseInsensitive);
}

} // namespace

bool isPortableFileName(const QString &name)
{
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return std::none_of(name.cbegin(), name.cend(), isForbiddenCharacter) && !isDeviceName(name);
}
