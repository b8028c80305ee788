// Starts a program on the X display of $DISPLAY and prints the milliseconds from its start until
// the X server maps its first top-level window, then ends it. Needs no help from the program: the
// window is recognised by the process id that the toolkit records on it (_NET_WM_PID).
// Usage: bench_firstwindow TIMEOUT_SECONDS PROGRAM [ARGUMENTS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

long windowPid(Display *display, Window window)
{
    static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long rest = 0;
    unsigned char *data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &rest, &data) == Success
        && data && format == 32 && items == 1)
        pid = *reinterpret_cast<long *>(data);
    if (data)
        XFree(data);
    return pid;
}

pid_t start(char **command)
{
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        std::perror("bench_firstwindow: exec");
        _exit(127);
    }
    return child;
}

// Waits for a MapNotify of a top-level window of the child (a frameless tool window may bypass
// the window manager, so override-redirect windows count too); false on time-out or when the
// child ended first.
bool waitForWindow(Display *display, pid_t child, double deadline)
{
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && windowPid(display, event.xmap.window) == child)
                return true;
        }
        if (waitpid(child, nullptr, WNOHANG) == child)
            return false;
        const double left = deadline - nowMs();
        if (left <= 0)
            return false;
        poll(&connection, 1, left < 50 ? int(left) + 1 : 50);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: bench_firstwindow TIMEOUT_SECONDS PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("bench_firstwindow: no X display\n", stderr);
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const double started = nowMs();
    const pid_t child = start(argv + 2);
    const bool shown = waitForWindow(display, child, started + std::atof(argv[1]) * 1000.0);
    const double elapsed = nowMs() - started;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (!shown) {
        std::fputs("bench_firstwindow: no window was shown\n", stderr);
        return 1;
    }
    std::printf("%.3f\n", elapsed);
    return 0;
}
