#pragma once

#include <QByteArray>
#include <QString>

class QDomElement;

// The client's account file (home/tova/accounts/<user>/config.xml), read to preload the last
// account into the login window. The launcher never writes it.
class AccountConfig final
{
public:
    explicit AccountConfig(const QString &path);

    // Reads the file; false when it is missing, malformed, or not a version 1.0 "tovaconf"
    // with an "accounts" element. Of several accounts the last one remains.
    bool load();
    // The same from the file's content.
    bool loadFrom(const QByteArray &content);

    QString path() const { return m_path; }
    QString jid() const { return m_jid; }
    QString password() const { return m_password; }
    int lastStatus() const { return m_lastStatus; }
    bool rememberPassword() const { return m_rememberPassword; }
    bool autoLogin() const { return m_autoLogin; }

    // The stored password holds each UTF-16 unit XOR the jid's unit at the same position
    // (cyclically) as four hexadecimal digits; digits that are none count as 0 and fewer than
    // four trailing characters are dropped. An empty jid leaves the text unchanged.
    static QString descramblePassword(const QString &stored, const QString &jid);
    // home/tova/accounts/<jid>/avatars/<jid with "@" as "_at_" and "." as "_">; empty when the
    // jid is no plain file name, so that no jid leads outside the accounts folder.
    static QString avatarPath(const QString &jid);

private:
    void readAccount(const QDomElement &account);

    QString m_path;
    QString m_jid;
    QString m_password;
    int m_lastStatus = 0;
    bool m_rememberPassword = false;
    bool m_autoLogin = false;
};
