#pragma once

#include <QString>

// Process-wide values of the launcher: written during start-up or by the update check on the
// GUI thread, read afterwards by the windows.
namespace LauncherState {
// Cleared by the "Cancel" argument: the last account is preloaded but not signed in.
inline bool autoSignInAllowed = true;
// Version text of the installed client, read at start-up.
inline QString clientVersion;
// Whether the installed client may still log in without the upgrade on offer.
inline bool canLoginWithoutUpgrade = true;
} // namespace LauncherState
