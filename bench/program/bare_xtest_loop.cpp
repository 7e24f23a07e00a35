// The floor for the program's cost: clicks (or presses of "a") through XTest on absolute deadlines, nothing else.
// Usage: bare_xtest_loop mouse|key INTERVAL_MS SECONDS
// Prints the CPU time of the loop itself in ns, without the process's start-up and connection.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    int key = strcmp(argv[1], "key") == 0;
    unsigned code = key ? XKeysymToKeycode(d, 'a') : 1;
    long step_ns = static_cast<long>(atof(argv[2]) * 1e6);
    long count = static_cast<long>(atof(argv[3]) * 1e9 / step_ns);
    struct timespec next, cpu_from, cpu_to;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_from);
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (long i = 0; i < count; ++i) {
        if (key) {
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            XTestFakeKeyEvent(d, code, False, CurrentTime);
        } else {
            XTestFakeButtonEvent(d, code, True, CurrentTime);
            XTestFakeButtonEvent(d, code, False, CurrentTime);
        }
        XFlush(d);
        next.tv_nsec += step_ns;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec += 1;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_to);
    printf("%lld\n", (cpu_to.tv_sec - cpu_from.tv_sec) * 1000000000LL + (cpu_to.tv_nsec - cpu_from.tv_nsec));
    XCloseDisplay(d);
    return 0;
}
