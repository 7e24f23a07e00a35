// Start-up as a person waits for it, resident memory and idle CPU of the whole program, on the X server in
// DISPLAY. The program, an empty Qt Widgets window of the same size and the text window (the program's first
// frame painted without widgets, in the same fonts: what any window of this design costs at the least) take turns
// in one run, so all meet the same machine; each round runs once with a session bus (a private dbus-daemon, as
// every desktop has one) and once without.
//   shown:   fork to the window's MapNotify, seen by this process on the root window
//   painted: fork to the first frame on screen (the window's accent at its left edge, read back from the server)
//   rss:     VmRSS one second after the first frame
//   idle:    user + system clock ticks of all the program's threads over 10 s without input
//   second:  a second start while the window is up, until it has brought that window up and ended
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "x_session.h"

extern char** environ;

namespace {

using qn::bench::cpu_ticks;
using qn::bench::percentile;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned long ACCENT = 0x002385;
// On the sidebar's accent border of the program and of the text window, and anywhere in the empty window.
constexpr int PAINT_X = 1, PAINT_Y = 300;
constexpr auto IDLE_TIME = 10s;
constexpr auto GIVE_UP = 20s;
// Between two starts, so that one's end does not overlap the next one's start.
constexpr auto SETTLE = 300ms;

struct Subject {
    const char* name;
    const char* path;
    const char* title;
};

// QN_BENCH_APP: another build of the program instead of this one. QN_BENCH_BEFORE: an older build of the program,
// started in each round as well, so the two builds meet the same machine.
const char* const APP_OVERRIDE = std::getenv("QN_BENCH_APP");    // NOLINT(concurrency-mt-unsafe,cert-err58-cpp)
const char* const BEFORE_PATH = std::getenv("QN_BENCH_BEFORE");  // NOLINT(concurrency-mt-unsafe,cert-err58-cpp)
const Subject PROGRAM{"program", APP_OVERRIDE != nullptr ? APP_OVERRIDE : QN_APP_PATH, "Quarnello NEON"};
const Subject EMPTY{"empty window", QN_EMPTY_WINDOW_PATH, QN_EMPTY_WINDOW_TITLE};
const Subject TEXT{"text window", QN_TEXT_WINDOW_PATH, QN_TEXT_WINDOW_TITLE};
const Subject BEFORE{"older build", BEFORE_PATH != nullptr ? BEFORE_PATH : "", "Quarnello NEON"};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool has_title(Display* display, Window window, const char* title) {
    char* name = nullptr;
    bool match = XFetchName(display, window, &name) != 0 && name != nullptr && std::strcmp(name, title) == 0;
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

// This process's environment with the session bus's address set to `bus`, or left out when it is empty.
class ChildEnvironment : public qn::bench::Environment {
public:
    explicit ChildEnvironment(const std::string& bus) : Environment("DBUS_SESSION_BUS_ADDRESS", bus, true) {}
};

// A session bus of this run's own, as a desktop starts one for its session.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            // Its notices (a file limit it may not raise) would break up the figures.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* printed = fdopen(out[0], "r");
        char line[512] = {};
        const bool read = printed != nullptr && std::fgets(line, sizeof line, printed) != nullptr;
        if (printed != nullptr) std::fclose(printed);
        address_ = line;
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
        if (pid_ < 0 || !read || address_.empty()) throw std::runtime_error("dbus-daemon did not start");
    }
    ~SessionBus() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// The output of the started program is dropped: its notices would break up the figures.
pid_t start(const char* path, ChildEnvironment& environment) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execle(path, path, static_cast<char*>(nullptr), environment.get());
        _exit(127);
    }
    return pid;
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

// Starts `subject` once more and waits for it to end by itself; returns the time and the exit status.
std::pair<double, int> second_start(const Subject& subject, ChildEnvironment& environment) {
    const Clock::time_point started = Clock::now();
    const pid_t pid = start(subject.path, environment);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (ms_since(started) > 20000) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {-1, -1};
        }
        std::this_thread::sleep_for(1ms);
    }
    return {ms_since(started), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The first MapNotify of a window titled as `subject`'s, or 0. Waits on the connection itself: no polling step
// adds to the time.
Window wait_for_map(Display* display, const Subject& subject, Clock::time_point started, Run& run) {
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    while (ms_since(started) < std::chrono::duration<double, std::milli>(GIVE_UP).count()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && has_title(display, event.xmap.window, subject.title)) {
                run.shown_ms = ms_since(started);
                return event.xmap.window;
            }
        }
        poll(&connection, 1, 100);
    }
    return 0;
}

bool painted(Display* display, Window window) {
    XImage* pixel = XGetImage(display, window, PAINT_X, PAINT_Y, 1, 1, AllPlanes, ZPixmap);
    if (pixel == nullptr) return false;
    const bool accent = (XGetPixel(pixel, 0, 0) & 0xFFFFFF) == ACCENT;
    XDestroyImage(pixel);
    return accent;
}

std::optional<Run> run_once(qn::test::XSession& x, const Subject& subject, ChildEnvironment& environment,
                            bool measure_idle) {
    Display* display = x.display();
    Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    Run run;
    const Clock::time_point started = Clock::now();
    const pid_t pid = start(subject.path, environment);
    const Window window = wait_for_map(display, subject, started, run);
    XSelectInput(display, root, NoEventMask);
    if (window == 0) {
        std::fprintf(stderr, "%s: no window within 20 s\n", subject.name);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    // Read back every half millisecond: a cheap request, and a step small beside the figures.
    while (ms_since(started) < std::chrono::duration<double, std::milli>(GIVE_UP).count()) {
        if (painted(display, window)) {
            run.painted_ms = ms_since(started);
            break;
        }
        std::this_thread::sleep_for(500us);
    }

    std::this_thread::sleep_for(1s);
    run.rss_kib = vm_rss_kib(pid);
    if (&subject == &PROGRAM) std::tie(run.second_ms, run.second_status) = second_start(subject, environment);
    if (measure_idle) {
        // The second start has just brought the window to the front, which it repaints; idle begins after that.
        std::this_thread::sleep_for(1s);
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
    std::this_thread::sleep_for(SETTLE);
    return run;
}

double load_average() {
    double load = -1;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

std::vector<double> column(const std::vector<Run>& runs, double Run::*member) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Run& run : runs) values.push_back(run.*member);
    return values;
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// The rounds' own ratios: the starts of one round meet much the same machine, where the medians of each side may
// not.
double median_pair_ratio(const std::vector<Run>& program, const std::vector<Run>& empty, double Run::*member) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(program.size(), empty.size()); ++i) {
        if (empty[i].*member > 0) ratios.push_back(program[i].*member / (empty[i].*member));
    }
    return percentile(ratios, 50);
}

void report(const char* bus, const char* name, const std::vector<Run>& program, const std::vector<Run>& empty) {
    const std::pair<const char*, double Run::*> figures[] = {{"window shown", &Run::shown_ms},
                                                             {"first frame", &Run::painted_ms}};
    for (const auto& [what, member] : figures) {
        const std::vector<double> p = column(program, member), e = column(empty, member);
        std::printf(
            "startup %s: %-12s %s median %6.1f ms (max %6.1f) | empty window median %6.1f ms (max %6.1f) | "
            "%s/empty %.2f (median of the rounds' ratios %.2f)\n",
            bus, what, name, percentile(p, 50), maximum(p), percentile(e, 50), maximum(e), name,
            percentile(e, 50) > 0 ? percentile(p, 50) / percentile(e, 50) : 0.0,
            median_pair_ratio(program, empty, member));
    }
}

void report_against_before(const char* bus, const std::vector<Run>& program, const std::vector<Run>& before) {
    std::printf(
        "startup %s: program/older build: window shown %.2f, first frame %.2f (medians of the rounds' "
        "ratios)\n",
        bus, median_pair_ratio(program, before, &Run::shown_ms), median_pair_ratio(program, before, &Run::painted_ms));
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::optional<qn::test::XSession> x;
    try {
        x.emplace();
    } catch (const std::exception&) {
        std::fprintf(stderr, "startup_bench needs an X server in DISPLAY (scripts/bench.sh starts one)\n");
        return 1;
    }
    std::optional<SessionBus> bus;
    try {
        bus.emplace();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
    // QN_BENCH_RUNS: rounds per bus setting (10 unless set); a round starts each subject once.
    const char* runs_text = std::getenv("QN_BENCH_RUNS");  // NOLINT(concurrency-mt-unsafe)
    const int runs = runs_text != nullptr ? std::max(1, std::atoi(runs_text)) : 10;
    std::vector<const Subject*> subjects{&PROGRAM, &EMPTY, &TEXT};
    if (BEFORE_PATH != nullptr) subjects.push_back(&BEFORE);
    std::printf("load average (1 min) at the start: %.2f; %d rounds per bus setting\n", load_average(), runs);
    std::printf(
        "targets: window shown with a session bus at most 1.3 x the empty window; VmRSS < 40 MiB; 0 ticks "
        "idle\n");

    struct Setting {
        const char* name;
        ChildEnvironment environment;
        std::map<const Subject*, std::vector<Run>> runs;
    };
    Setting settings[] = {{"with a session bus", ChildEnvironment(bus->address()), {}},
                          {"without a bus", ChildEnvironment(""), {}}};
    for (int i = 0; i < runs; ++i) {
        for (Setting& setting : settings) {
            // Who goes first takes turns, so none always meets the machine as another left it.
            std::vector<const Subject*> order = subjects;
            std::rotate(order.begin(), order.begin() + i % static_cast<int>(order.size()), order.end());
            for (const Subject* subject : order) {
                // The idle measurement once is enough: ten seconds of nothing do not vary between runs.
                const bool idle = subject == &PROGRAM && i == runs - 1 && &setting == &settings[0];
                std::optional<Run> run = run_once(*x, *subject, setting.environment, idle);
                if (!run) return 1;
                setting.runs[subject].push_back(*run);
                std::printf("run %2d %-18s %-12s shown %6.1f ms, painted %6.1f ms, VmRSS %5.1f MiB, exit status %d",
                            i + 1, setting.name, subject->name, run->shown_ms, run->painted_ms,
                            static_cast<double>(run->rss_kib) / 1024.0, run->exit_status);
                if (subject == &PROGRAM) {
                    std::printf("; a second start ended after %.1f ms with status %d", run->second_ms,
                                run->second_status);
                }
                std::printf("\n");
            }
        }
    }
    for (Setting& setting : settings) {
        report(setting.name, PROGRAM.name, setting.runs[&PROGRAM], setting.runs[&EMPTY]);
        report(setting.name, TEXT.name, setting.runs[&TEXT], setting.runs[&EMPTY]);
        std::printf(
            "startup %s: program/text window: window shown %.2f, first frame %.2f (medians of the rounds' "
            "ratios)\n",
            setting.name, median_pair_ratio(setting.runs[&PROGRAM], setting.runs[&TEXT], &Run::shown_ms),
            median_pair_ratio(setting.runs[&PROGRAM], setting.runs[&TEXT], &Run::painted_ms));
        if (BEFORE_PATH == nullptr) continue;
        report(setting.name, BEFORE.name, setting.runs[&BEFORE], setting.runs[&EMPTY]);
        report_against_before(setting.name, setting.runs[&PROGRAM], setting.runs[&BEFORE]);
    }

    std::vector<double> rss, second;
    for (Setting& setting : settings) {
        for (const Run& run : setting.runs[&PROGRAM]) {
            rss.push_back(static_cast<double>(run.rss_kib) / 1024.0);
            second.push_back(run.second_ms);
        }
    }
    std::printf("startup: VmRSS %.1f MiB after start-up (median, max %.1f; target < 40 MiB)\n", percentile(rss, 50),
                maximum(rss));
    std::printf("startup: a second start while one runs ends after %.1f ms (median), raising the running window\n",
                percentile(second, 50));
    std::printf("startup: %ld CPU ticks (%ld per second) in %lld s idle (target 0)\n",
                settings[0].runs[&PROGRAM].back().idle_ticks, sysconf(_SC_CLK_TCK),
                static_cast<long long>(IDLE_TIME.count()));
    std::printf("load average (1 min) at the end: %.2f\n", load_average());
    return 0;
}
