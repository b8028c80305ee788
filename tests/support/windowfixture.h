#pragma once

#include <QByteArray>

// What the window tests share: a version reply that makes the installed client upgrade, and
// the closing of every window a test left open.
namespace WindowFixture {

// The installed 2.20 client is below minVersion: the upgrade is mandatory.
QByteArray mandatoryUpgradeReply();

// Deletes every top-level window without a parent, dialogs a window opened on its own included.
void closeTopLevelWindows();

} // namespace WindowFixture
