#include "loggedurl.h"

QByteArray loggedUrl(const QUrl &url)
{
    // What QUrl cannot parse has no user part it could take out, so none of it is shown.
    if (!url.isValid() && !url.isEmpty())
        return QByteArrayLiteral("(invalid address)");
    return url.toDisplayString(QUrl::RemoveUserInfo).toUtf8();
}
