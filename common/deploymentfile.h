#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// deployment.ini read as IT writes it: a value is the text after the first "=" to the end of
// its line, without surrounding blanks, and without the two quotes when it is wholly quoted.
// Nothing else is interpreted (no escapes, lists or variants), so a password or a key reaches
// the program exactly as written. Lines starting with ";" or "#" are comments.
class DeploymentFile final
{
public:
    static DeploymentFile fromBytes(const QByteArray &bytes);
    // A missing or unreadable file reads as an empty one.
    static DeploymentFile fromPath(const QString &path);

    bool contains(const QString &section, const QString &key) const;
    QString value(const QString &section, const QString &key,
                  const QString &fallback = QString()) const;
    // A switch: on when its value is "true", "1" or "yes", in any case; off otherwise.
    bool isOn(const QString &section, const QString &key) const;

private:
    QHash<QString, QString> m_values; // "section/key" → value; a later line wins
};
