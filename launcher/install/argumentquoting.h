#pragma once

#include <QString>
#include <QStringList>

// Builds parameter strings that a started program splits back into exactly the arguments
// given, by the Windows command-line rules.
namespace ArgumentQuoting {

// The argument as it stands when it needs no quotes, else in quotes with its quotes and the
// backslashes before them escaped.
QString quote(const QString &argument);

// The quoted arguments separated by single blanks.
QString join(const QStringList &arguments);

} // namespace ArgumentQuoting
