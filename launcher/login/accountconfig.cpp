/*
 * Turns the account XML into the values offered at login. load hands the file's bytes to loadFrom,
 * which checks the document's frame before readAccount fills the fields, each account overwriting
 * the one before. The static helpers work without a loaded file, one undoing the password's
 * scrambling with the jid as key, the other building a picture path.
 */
#include "login/accountconfig.h"

#include "plainfilename.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

namespace {

// The data of the element's first text node; empty when it has none.
QString textOf(const QDomElement &element)
{
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText())
            return child.toText().data();
    }
    return QString();
}

QString childText(const QDomElement &parent, const QString &name)
{
    // A missing child comes back as a null element without children, so it reads as empty text.
    return textOf(parent.firstChildElement(name));
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return 0;
}

} // namespace

AccountConfig::AccountConfig(const QString &path) : m_path(path) {}

bool AccountConfig::load()
{
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    return loadFrom(file.readAll());
}

bool AccountConfig::loadFrom(const QByteArray &content)
{
    QDomDocument document;
    if (!document.setContent(content, false))
        return false;
    // These checks come before any account is read, so a refused document leaves the fields as
    // they were.
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("tovaconf")
        || root.attribute(QStringLiteral("version")) != QLatin1String("1.0"))
        return false;
    const QDomElement accounts = root.firstChildElement(QStringLiteral("accounts"));
    if (accounts.isNull())
        return false;
    for (QDomElement account = accounts.firstChildElement(QStringLiteral("account"));
         !account.isNull(); account = account.nextSiblingElement(QStringLiteral("account")))
        readAccount(account);
    return true;
}

void AccountConfig::readAccount(const QDomElement &account)
{
    // The jid must be read before the password, which it unlocks.
    m_jid = childText(account, QStringLiteral("jid"));
    const QString stored = childText(account, QStringLiteral("password"));
    m_rememberPassword = !stored.isEmpty();
    m_password = m_rememberPassword ? descramblePassword(stored, m_jid) : QString();
    bool isNumber = false;
    m_lastStatus = childText(account, QStringLiteral("laststatus")).toInt(&isNumber, 10);
    if (!isNumber)
        m_lastStatus = 0;
    m_autoLogin = account.attribute(QStringLiteral("auto")) == QLatin1String("true");
}

QString AccountConfig::descramblePassword(const QString &stored, const QString &jid)
{
    // Also keeps the loop from indexing an empty key and dividing by its zero length.
    if (jid.isEmpty())
        return stored;
    QString result;
    qsizetype key = 0;
    // With jid "ab", "0003000012" gives "bb": 0003 XOR 'a' (0x61) is 0x62, 0000 XOR 'b' is 0x62,
    // and the trailing "12" is no full group.
    for (qsizetype p = 0; p + 4 <= stored.size(); p += 4) {
        int value = 0;
        for (qsizetype i = 0; i < 4; ++i)
            value = value * 16 + hexDigit(stored.at(p + i));
        result += QChar(ushort(value ^ jid.at(key).unicode()));
        key = (key + 1) % jid.size();
    }
    return result;
}

QString AccountConfig::avatarPath(const QString &jid)
{
    // The client writes the file, so the jid is not ours: "../x" must not reach another folder.
    if (!isPlainFileName(jid))
        return QString();
    QString fileName = jid;
    fileName.replace(QLatin1Char('@'), QStringLiteral("_at_")).replace(QLatin1Char('.'), QLatin1Char('_'));
    return QDir::homePath() + QStringLiteral("/tova/accounts/") + jid + QStringLiteral("/avatars/")
           + fileName;
}
