#include "platform.h"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tova::platform {

namespace {

std::function<void(int)> &exitInterceptor()
{
    static std::function<void(int)> interceptor;
    return interceptor;
}

} // namespace

// Neither TerminateProcess nor _exit flushes the C and C++ stream buffers, so whatever a program
// has printed or written through them is pushed out first. On Windows the end must be as abrupt
// as _exit: ExitProcess kills the other threads wherever they are and then runs every library's
// detach code, which hangs for good on a lock that a killed thread held (the launcher's network
// and worker threads, the crash reporter's mail thread).
void exitProcess(int status)
{
    if (exitInterceptor()) {
        exitInterceptor()(status);
        return;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
#else
    ::_exit(status);
#endif
}

void setExitInterceptor(std::function<void(int)> interceptor)
{
    exitInterceptor() = std::move(interceptor);
}

} // namespace tova::platform
