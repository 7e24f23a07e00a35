// Start-up time, resident memory and idle CPU of the whole program, on the X server in DISPLAY.
//   shown:   process start (just before fork) to the window's MapNotify on the root window
//   painted: process start to the first frame on screen (the sidebar's accent border read back)
//   rss:     VmRSS one second after the first frame
//   idle:    user + system clock ticks of all the program's threads over 10 s without input
//   second:  a second start while the window is up, until it has brought that window up and ended
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "x_session.h"

namespace {

using qn::bench::cpu_ticks;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char TITLE[] = "Quarnello NEON";
constexpr unsigned long ACCENT = 0x002385;
constexpr int RUNS = 5;
constexpr auto IDLE_TIME = 10s;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool has_title(Display* display, Window window) {
    char* name = nullptr;
    bool match = XFetchName(display, window, &name) != 0 && name != nullptr && std::strcmp(name, TITLE) == 0;
    XFree(name);
    return match;
}

long vm_rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

struct Run {
    double shown_ms = -1;
    double painted_ms = -1;
    long rss_kib = -1;
    long idle_ticks = -1;
    int exit_status = -1;
    double second_ms = -1;  // a second start while this one runs: until it has ended
    int second_status = -1;
};

// Starts `program` once more and waits for it to end by itself; returns the time and the exit status.
std::pair<double, int> second_start(const char* program) {
    const Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ms_since(start) > 20000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {-1, -1};
        }
        std::this_thread::sleep_for(1ms);
    }
    return {ms_since(start), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::optional<Run> run_once(qn::test::XSession& x, const char* program, bool measure_idle) {
    Display* display = x.display();
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    const Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    Run run;
    Window window = 0;
    while (window == 0 && ms_since(start) < 20000) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && has_title(display, event.xmap.window)) {
                window = event.xmap.window;
                run.shown_ms = ms_since(start);
            }
        }
        if (window == 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
    XSelectInput(display, root, NoEventMask);
    if (window == 0) {
        std::fprintf(stderr, "no window within 20 s\n");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    while (ms_since(start) < 20000) {
        XImage* pixel = XGetImage(display, window, 1, 300, 1, 1, AllPlanes, ZPixmap);
        bool painted = pixel != nullptr && (XGetPixel(pixel, 0, 0) & 0xFFFFFF) == ACCENT;
        if (pixel != nullptr) {
            XDestroyImage(pixel);
        }
        if (painted) {
            run.painted_ms = ms_since(start);
            break;
        }
        std::this_thread::sleep_for(1ms);
    }

    std::this_thread::sleep_for(1s);
    run.rss_kib = vm_rss_kib(pid);
    std::tie(run.second_ms, run.second_status) = second_start(program);
    if (measure_idle) {
        const long before = cpu_ticks(pid);
        std::this_thread::sleep_for(IDLE_TIME);
        run.idle_ticks = cpu_ticks(pid) - before;
    }

    x.request_close(window);
    int status = 0;
    const Clock::time_point closing = Clock::now();
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ms_since(closing) > 10000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

int main() {
    std::optional<qn::test::XSession> x;
    try {
        x.emplace();
    } catch (const std::exception&) {
        std::fprintf(stderr, "startup_bench needs an X server in DISPLAY (scripts/bench.sh starts one)\n");
        return 1;
    }
    std::vector<Run> runs;
    for (int i = 0; i < RUNS; ++i) {
        // The idle measurement once is enough: ten seconds of nothing do not vary between runs.
        std::optional<Run> run = run_once(*x, QN_APP_PATH, i == RUNS - 1);
        if (!run) {
            return 1;
        }
        std::printf(
            "run %d: shown %.1f ms, painted %.1f ms, VmRSS %.1f MiB, exit status %d; a second start ended after "
            "%.1f ms with status %d\n",
            i + 1, run->shown_ms, run->painted_ms, run->rss_kib / 1024.0, run->exit_status, run->second_ms,
            run->second_status);
        runs.push_back(*run);
    }
    auto median = [&](auto member) {
        std::vector<double> values;
        for (const Run& run : runs) {
            values.push_back(static_cast<double>(run.*member));
        }
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double shown = median(&Run::shown_ms);
    const double painted = median(&Run::painted_ms);
    const double rss_mib = median(&Run::rss_kib) / 1024.0;
    const long idle = runs.back().idle_ticks;
    std::printf("startup: window shown %.1f ms, first frame %.1f ms (median of %d; target < 250 ms)\n", shown, painted,
                RUNS);
    std::printf("startup: VmRSS %.1f MiB after start-up (median; target < 40 MiB)\n", rss_mib);
    std::printf("startup: a second start while one runs ends after %.1f ms (median), raising the running window\n",
                median(&Run::second_ms));
    std::printf("startup: %ld CPU ticks (%ld per second) in %lld s idle (target 0)\n", idle, sysconf(_SC_CLK_TCK),
                static_cast<long long>(IDLE_TIME.count()));
    return 0;
}
