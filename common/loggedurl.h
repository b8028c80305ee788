#pragma once

#include <QByteArray>
#include <QUrl>

// An address as the log shows it, in UTF-8 for a "%s": without the user name and password that
// a deployment's update server, a version reply or a redirect may carry in it.
QByteArray loggedUrl(const QUrl &url);
