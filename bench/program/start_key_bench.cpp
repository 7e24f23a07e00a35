// From the start key to the first click, as the X server sees them. The whole program with its window idles in
// Mouse Clicker, the pointer rests outside the window and the keyboard focus is elsewhere; this process presses F6
// through XTest (another client, as a keyboard or xdotool is), the xi-recorder tool stamps the raw key press and
// the first raw button press after it. F7 then stops the run and the program idles before the next try.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using qn::bench::Event;
using qn::bench::percentile;
using qn::bench::Recorder;

constexpr char TITLE[] = "Quarnello NEON";
constexpr int AWAY_X = 1200, AWAY_Y = 980;
// The sidebar's accent border: the first frame is on screen.
constexpr int PAINT_X = 1, PAINT_Y = 300;
constexpr std::uint32_t ACCENT = 0x002385;
constexpr unsigned LEFT_BUTTON = 1;

// QN_BENCH_APP: another build of the program, e.g. an older one to compare with.
pid_t spawn_program() {
    const char* override_path = std::getenv("QN_BENCH_APP");  // NOLINT(concurrency-mt-unsafe)
    const char* path = override_path != nullptr ? override_path : QN_APP_PATH;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = path;  // posix_spawn takes its arguments as writable
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start the program");
    return pid;
}

int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): no other thread changes it
    return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

double load_average() {
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// F6's press to the first button press after it, in ms; nothing when either is missing.
std::optional<double> delay_ms(const std::vector<Event>& events, unsigned f6) {
    long long pressed = -1;
    for (const Event& e : events) {
        if (pressed < 0 && e.type == "key_press" && e.detail == f6) pressed = e.ns;
        if (pressed >= 0 && e.type == "button_press" && e.detail == LEFT_BUTTON) {
            return static_cast<double>(e.ns - pressed) / 1e6;
        }
    }
    return std::nullopt;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        // QN_BENCH_TRIES: presses of the start key (40 unless set); QN_BENCH_PAUSE_MS: idle time after each stop
        // (300 unless set), besides the recorder's own 0.2 s.
        const int tries = env_int("QN_BENCH_TRIES", 40);
        const auto pause = std::chrono::milliseconds(env_int("QN_BENCH_PAUSE_MS", 300));
        std::printf("load average (1 min) at the start: %.2f\n", load_average());
        std::printf("targets: F6 to the first click median < 0.5 ms, no try over 2 ms (on an idle machine)\n");

        qn::test::XSession x;
        Recorder recorder(QN_XI_RECORDER);
        // The recorder stamps each event as it reads it: on a busy machine it would read the key late, and the
        // click right after it, and show a delay shorter than the real one. Realtime, it reads each at once.
        const sched_param realtime{sched_get_priority_min(SCHED_FIFO)};
        const bool stamps_at_once = sched_setscheduler(recorder.pid(), SCHED_FIFO, &realtime) == 0;
        std::printf("the recorder runs %s\n",
                    stamps_at_once ? "realtime (SCHED_FIFO)" : "at normal priority (no right to realtime)");
        x.move_pointer(AWAY_X, AWAY_Y);
        const pid_t app = spawn_program();
        const std::optional<Window> window = x.wait_for_window(TITLE, 20s);
        if (!window) throw std::runtime_error("no window");
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (x.grab(*window).at(PAINT_X, PAINT_Y) != ACCENT) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no first frame");
            std::this_thread::sleep_for(20ms);
        }
        Display* display = x.display();
        // The person works in another program.
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(1s);
        const unsigned f6 = XKeysymToKeycode(display, XK_F6);
        const unsigned f7 = XKeysymToKeycode(display, XK_F7);
        auto tap = [&](unsigned keycode) {
            XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            XFlush(display);
            std::this_thread::sleep_for(20ms);  // a short press of a person's
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            XFlush(display);
        };

        // The recorder's first event takes it longer than any later one (its first read, its first output), so
        // it would stamp the first try's key late: a right click on the root window first, which the program
        // does not hear. And a person's start key comes from the keyboard they were typing on: a key from another
        // device than the last one makes the X server send every client a new keyboard, whose keymap each reads
        // again; so a Shift from this process's keyboard (XTest's) first, which starts nothing.
        XTestFakeButtonEvent(display, 3, True, CurrentTime);
        XTestFakeButtonEvent(display, 3, False, CurrentTime);
        tap(XKeysymToKeycode(display, XK_Shift_L));
        std::this_thread::sleep_for(300ms);

        std::vector<double> delays;
        int missing = 0;
        std::string each;
        recorder.take();
        for (int i = 0; i < tries; ++i) {
            tap(f6);
            std::this_thread::sleep_for(150ms);  // the first click at once, one more at the default 0.1 s
            tap(f7);
            std::this_thread::sleep_for(pause);
            if (const auto ms = delay_ms(recorder.take(), f6)) {
                delays.push_back(*ms);
                char figure[16];
                std::snprintf(figure, sizeof figure, " %.3f", *ms);
                each += figure;
            } else {
                ++missing;
                each += " -";
            }
        }
        x.request_close(*window);
        waitpid(app, nullptr, 0);

        std::printf("F6 to first click, each try (ms):%s\n", each.c_str());
        const auto over = std::count_if(delays.begin(), delays.end(), [](double ms) { return ms > 2.0; });
        std::printf(
            "F6 to first click: %zu of %d tries, median %.3f ms, p90 %.3f ms, max %.3f ms, %ld over 2 ms, %d without "
            "a click\n",
            delays.size(), tries, percentile(delays, 50), percentile(delays, 90),
            delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()), static_cast<long>(over), missing);
        std::printf("load average (1 min) at the end: %.2f\n", load_average());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start key benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
