/*
 * Parses the text once into a flat hash; lookups rebuild the same "section/key" name to read from
 * it. Names must match exactly, case included. A file that can't be opened yields an empty hash,
 * so lookups return their fallback.
 */
#include "deploymentfile.h"

#include <QFile>

namespace {

QString entryName(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}

QString unquoted(const QString &value)
{
    // The size check keeps a lone quote, which both starts and ends its value.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

DeploymentFile DeploymentFile::fromBytes(const QByteArray &bytes)
{
    DeploymentFile file;
    // Keys above the first header are stored under an empty section.
    QString section;
    // The loop's lines are views into this string, so it must outlive them.
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    for (const QStringView rawLine : QStringView(text).split(QLatin1Char('\n'))) {
        const QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) or with an empty key (0).
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        // Trimming precedes unquoting, so " a=b " in quotes keeps its inner blanks.
        file.m_values.insert(entryName(section, key),
                             unquoted(line.mid(equals + 1).trimmed().toString()));
    }
    return file;
}

DeploymentFile DeploymentFile::fromPath(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DeploymentFile();
    return fromBytes(file.readAll());
}

bool DeploymentFile::contains(const QString &section, const QString &key) const
{
    return m_values.contains(entryName(section, key));
}

QString DeploymentFile::value(const QString &section, const QString &key,
                              const QString &fallback) const
{
    return m_values.value(entryName(section, key), fallback);
}

bool DeploymentFile::isOn(const QString &section, const QString &key) const
{
    // A missing key gives an empty word, hence off.
    const QString word = value(section, key).toLower();
    return word == QLatin1String("true") || word == QLatin1String("1")
           || word == QLatin1String("yes");
}
