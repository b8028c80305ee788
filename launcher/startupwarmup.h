#pragma once

#include <thread>

// Readies, on threads of their own, two process-wide services whose first use blocks the thread
// that asks: the font database, which the first text field fills by parsing every font
// configuration file, and the session bus, which the toolkit's accessibility bridge connects to
// at the first accessibility event of the first window's form. Both are thread-safe, so the GUI
// thread builds the window meanwhile and then finds them ready, or waits only for the rest.
// Create it once the application object exists; it waits for its threads when destroyed.
class StartupWarmUp final
{
public:
    StartupWarmUp();
    ~StartupWarmUp();

    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

private:
    std::thread m_fonts;
    std::thread m_sessionBus;
};
