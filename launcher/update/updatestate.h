#pragma once

// Process-wide state of the update check, on the GUI thread.
namespace UpdateState {
// A CheckUpdate that sent its version request exists.
inline bool checkInstanceActive = false;
// Switches from the mail host's package to the update server's since the last failure dialog.
inline int fallbackCount = 0;
} // namespace UpdateState
