// The whole program with its window, driven as a person drives it (xdotool types the interval, presses the start
// and stop keys; the pointer rests outside the window), against a bare XTest loop on absolute deadlines measured
// in the same run: at the same time on a twin server (QN_BENCH_TWIN_DISPLAY), or in turn on the same one. What
// reaches each server is counted by the xi-recorder tool.
//   rate:  presses per second over the run, as a ratio to the rate the interval asks for
//   CPU:   milliseconds the program (all its threads, from the scheduler's count) and the bare loop ran
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using qn::bench::cpu_ns_of;
using qn::bench::Event;
using qn::bench::percentile;
using qn::bench::Recorder;
using qn::bench::stolen_ms;

constexpr char TITLE[] = "Quarnello NEON";
// Places in the fixed-size window, checked against the screen before use.
constexpr int MS_FIELD_X = 772, MS_FIELD_Y = 126;
constexpr int MS_FIELD_FILL_X = 750;
constexpr int NAV_X = 185, KEY_CLICKER_Y = 235;
constexpr int BACKGROUND_X = 700, BACKGROUND_Y = 45;
constexpr int AWAY_X = 1200, AWAY_Y = 980;
constexpr std::uint32_t ENTRY_FILL = 0x141417, ACCENT = 0x002385;
constexpr auto PING_EVERY = std::chrono::milliseconds(250);

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Starts `args` on `display` (DISPLAY's if empty), its output to `out` (dropped when -1), its errors dropped.
pid_t spawn(const std::vector<std::string>& args, int out = -1, const std::string& display = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    qn::bench::Environment environment(display);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.get());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// A bare loop on `display` (DISPLAY's if empty), started at once.
class BareLoop {
public:
    BareLoop(bool keys, double interval_ms, std::chrono::milliseconds run, const std::string& display) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        try {
            pid_ = spawn({QN_BARE_LOOP, keys ? "key" : "mouse", std::to_string(interval_ms),
                          std::to_string(std::chrono::duration<double>(run).count())},
                         out[1], display);
        } catch (...) {
            close(out[0]);
            close(out[1]);
            throw;
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    ~BareLoop() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (output_) std::fclose(output_);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    // Waits for its end: the CPU time of its loop in ms.
    double cpu_ms() {
        long long ns = -1;
        const bool read = output_ && std::fscanf(output_, "%lld", &ns) == 1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the bare loop failed");
        return static_cast<double>(ns) / 1e6;
    }

private:
    pid_t pid_ = 0;
    FILE* output_ = nullptr;
};

// CPU time of each of the program's threads in ns, by thread name (Qt names its XCB reader; ours carry the
// program's).
std::map<std::string, long long> thread_ns(pid_t pid) {
    std::map<std::string, long long> ns;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string base = tasks + "/" + entry->d_name;
            std::ifstream comm(base + "/comm");
            std::string name;
            std::getline(comm, name);
            ns[name + "#" + entry->d_name] = cpu_ns_of(base + "/schedstat");
        }
        closedir(dir);
    }
    return ns;
}

long long total_ns(const std::map<std::string, long long>& threads) {
    long long sum = 0;
    for (const auto& [name, ns] : threads) sum += ns;
    return sum;
}

struct Figures {
    std::size_t presses = 0;
    double ratio = 0;  // achieved rate / asked rate
    double cpu_ms = 0;
    double stop_ms = -1;  // from the person's stop key to the last press it let through; -1: not measured
    // The longest time between two presses: a stall of the machine shows in the program and the loop alike.
    double longest_gap_ms = 0;
    // How fast the window answered pings during the run (median, slowest) and how many went unanswered.
    double ping_ms = -1;
    double slowest_ping_ms = -1;
    int unanswered_pings = 0;
};

double cpu_ratio(const Figures& program, const Figures& bare) {
    return bare.cpu_ms > 0 ? program.cpu_ms / bare.cpu_ms : 0.0;
}

Figures figures(const std::vector<Event>& events, const char* type, unsigned detail, double interval_ms,
                double cpu_ms) {
    std::vector<long long> at;
    for (const Event& e : events) {
        if (e.type == type && e.detail == detail) at.push_back(e.ns);
    }
    Figures f{at.size(), 0, cpu_ms};
    if (at.size() >= 2) {
        const double achieved = static_cast<double>(at.size() - 1) / ((at.back() - at.front()) / 1e9);
        f.ratio = achieved / (1000.0 / interval_ms);
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
        f.longest_gap_ms = std::max(f.longest_gap_ms, static_cast<double>(at[i] - at[i - 1]) / 1e6);
    }
    return f;
}

class ProgramBench {
public:
    bool twin() const { return twin_recorder_.has_value(); }

    ProgramBench(std::chrono::milliseconds run, std::string twin_display)
        : run_(run), twin_display_(std::move(twin_display)) {
        if (!twin_display_.empty()) twin_recorder_.emplace(QN_XI_RECORDER, twin_display_);
        x_.move_pointer(AWAY_X, AWAY_Y);
        app_ = spawn({QN_APP_PATH});
        std::optional<Window> window = x_.wait_for_window(TITLE, 20s);
        if (!window) throw std::runtime_error("no window");
        window_ = *window;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (x_.grab(window_).at(MS_FIELD_FILL_X, MS_FIELD_Y) != ENTRY_FILL) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no Ms field at its place");
            std::this_thread::sleep_for(50ms);
        }
        Display* display = XOpenDisplay(nullptr);
        keycode_a_ = XKeysymToKeycode(display, 'a');
        keycode_f7_ = XKeysymToKeycode(display, XK_F7);
        keycode_f11_ = XKeysymToKeycode(display, XK_F11);
        XCloseDisplay(display);
    }
    ~ProgramBench() {
        x_.request_close(window_);
        waitpid(app_, nullptr, 0);
    }

    void set_ms(const std::string& text) {
        click(MS_FIELD_X, MS_FIELD_Y);
        run("xdotool key ctrl+a type " + text);
        click(BACKGROUND_X, BACKGROUND_Y);
        x_.move_pointer(AWAY_X, AWAY_Y);
        focus_elsewhere();
    }

    // The person works in another program: the keyboard focus leaves the window (to whatever is under the
    // pointer, here the root window), so our key presses go there and not to the window.
    void focus_elsewhere() {
        XSetInputFocus(x_.display(), PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(x_.display(), False);
        std::this_thread::sleep_for(200ms);
    }

    // Median of `n` pings while nothing runs, in ms; -1 when one went unanswered.
    double idle_ping_ms(int n) {
        Pings pings;
        for (int i = 0; i < n; ++i) ping_after_a_while(pings);
        return pings.unanswered == 0 ? percentile(pings.ms, 50) : -1;
    }

    void select_key_clicker() {
        click(NAV_X, KEY_CLICKER_Y);
        x_.move_pointer(AWAY_X, AWAY_Y);
        std::this_thread::sleep_for(300ms);
        if (x_.grab(window_).at(NAV_X, KEY_CLICKER_Y) != ACCENT) throw std::runtime_error("Key Clicker not selected");
    }

    // With a twin display, the bare loop runs there at the same time, into `twin_bare`: both then meet the same
    // machine, which on a VM is slower one second than the next.
    Figures program(bool keys, double interval_ms, std::map<std::string, double>* per_thread_ms,
                    Figures* twin_bare = nullptr) {
        recorder_.take();
        std::optional<BareLoop> loop;
        if (twin_bare) {
            twin_recorder_->take();
            loop.emplace(keys, interval_ms, run_, twin_display_);
        }
        const auto before = thread_ns(app_);
        run(keys ? "xdotool key F10" : "xdotool key F6");
        // Meanwhile the window is asked what a window manager asks before it calls a window not responding.
        const auto end = std::chrono::steady_clock::now() + run_;
        Pings pings;
        while (std::chrono::steady_clock::now() + PING_EVERY < end) ping_after_a_while(pings);
        std::this_thread::sleep_until(end);
        run(keys ? "xdotool key F11" : "xdotool key F7");
        const auto after = thread_ns(app_);
        if (twin_bare) *twin_bare = count(twin_recorder_->take(), keys, interval_ms, loop->cpu_ms());
        if (per_thread_ms) {
            for (const auto& [name, ns] : after) {
                auto it = before.find(name);
                (*per_thread_ms)[name] = static_cast<double>(ns - (it == before.end() ? 0 : it->second)) / 1e6;
            }
        }
        const std::vector<Event> events = recorder_.take();
        Figures f = count(events, keys, interval_ms, static_cast<double>(total_ns(after) - total_ns(before)) / 1e6);
        f.stop_ms = stop_delay(events, keys);
        f.unanswered_pings = pings.unanswered;
        if (!pings.ms.empty()) {
            f.ping_ms = percentile(pings.ms, 50);
            f.slowest_ping_ms = *std::max_element(pings.ms.begin(), pings.ms.end());
        }
        return f;
    }

    Figures bare(bool keys, double interval_ms) {
        recorder_.take();
        BareLoop loop(keys, interval_ms, run_, {});
        const double ms = loop.cpu_ms();
        return count(recorder_.take(), keys, interval_ms, ms);
    }

private:
    struct Pings {
        std::vector<double> ms;  // the answers' times
        int unanswered = 0;
    };
    // Waits PING_EVERY, then pings the window once.
    void ping_after_a_while(Pings& pings) {
        std::this_thread::sleep_for(PING_EVERY);
        if (auto answer = x_.ping(window_, 1s)) {
            pings.ms.push_back(std::chrono::duration<double, std::milli>(*answer).count());
        } else {
            ++pings.unanswered;
        }
    }

    void click(int x, int y) {
        // xdotool's click is injected like the program's own: within half a second of a run's last click the
        // window would take it for one of those it never saw.
        std::this_thread::sleep_for(600ms);
        run("xdotool mousemove --window " + std::to_string(window_) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
    }
    // The presses after the stop key reached the server: at 0.1 ms the stop must still take at once.
    double stop_delay(const std::vector<Event>& events, bool keys) const {
        const unsigned stop = keys ? keycode_f11_ : keycode_f7_;
        long long stop_at = -1, last = -1;
        for (const Event& e : events) {
            if (e.type == "key_press" && e.detail == stop) stop_at = e.ns;
            const bool action =
                keys ? e.type == "key_press" && e.detail == keycode_a_ : e.type == "button_press" && e.detail == 1;
            if (action) last = e.ns;
        }
        if (stop_at < 0) return -1;
        return last > stop_at ? static_cast<double>(last - stop_at) / 1e6 : 0.0;
    }
    Figures count(const std::vector<Event>& events, bool keys, double interval_ms, double cpu_ms) const {
        return keys ? figures(events, "key_press", keycode_a_, interval_ms, cpu_ms)
                    : figures(events, "button_press", 1, interval_ms, cpu_ms);
    }

    std::chrono::milliseconds run_;
    std::string twin_display_;
    std::optional<Recorder> twin_recorder_;
    qn::test::XSession x_;
    Recorder recorder_{QN_XI_RECORDER};
    pid_t app_ = 0;
    Window window_ = 0;
    unsigned keycode_a_ = 0;
    unsigned keycode_f7_ = 0;
    unsigned keycode_f11_ = 0;
};

void report_round(const char* mode, const char* ms, int round, const Figures& program, const Figures& bare,
                  const std::map<std::string, double>& threads_ms, double stolen) {
    std::printf(
        "%-12s %4s ms  round %d  program: %6zu presses, rate ratio %.5f, CPU %6.1f ms | bare loop: %6zu presses, "
        "rate ratio %.5f, CPU %6.1f ms | CPU program/bare %.2f | last press %.3f ms after the stop key | longest "
        "gap program %.1f ms, bare loop %.1f ms\n",
        mode, ms, round, program.presses, program.ratio, program.cpu_ms, bare.presses, bare.ratio, bare.cpu_ms,
        cpu_ratio(program, bare), program.stop_ms, program.longest_gap_ms, bare.longest_gap_ms);
    std::string split;
    char figure[32];
    for (const auto& [name, thread_ms] : threads_ms) {
        if (thread_ms < 0.05) continue;
        std::snprintf(figure, sizeof figure, " %.1f ms,", thread_ms);
        split.append(" ").append(name.substr(0, name.find('#'))).append(figure);
    }
    if (!split.empty()) std::printf("%-12s %4s ms  round %d  program threads:%s\n", mode, ms, round, split.c_str());
    std::printf("%-12s %4s ms  round %d  window answers a ping in %.2f ms (slowest %.2f ms, %d unanswered)\n", mode, ms,
                round, program.ping_ms, program.slowest_ping_ms, program.unanswered_pings);
    if (stolen > 0)
        std::printf("%-12s %4s ms  round %d  taken by the host (steal): %.0f ms\n", mode, ms, round, stolen);
}

// One round is easily disturbed by whatever else the machine does; the median of the rounds is the figure.
void report_median(const char* mode, const char* ms, const std::vector<Figures>& program,
                   const std::vector<Figures>& bare) {
    std::vector<double> program_ratio, bare_ratio, program_ms, bare_ms, cpu, stop;
    for (std::size_t i = 0; i < program.size(); ++i) {
        program_ratio.push_back(program[i].ratio);
        bare_ratio.push_back(bare[i].ratio);
        program_ms.push_back(program[i].cpu_ms);
        bare_ms.push_back(bare[i].cpu_ms);
        cpu.push_back(cpu_ratio(program[i], bare[i]));
        stop.push_back(program[i].stop_ms);
    }
    std::printf(
        "%-12s %4s ms  MEDIAN of %zu  program: rate ratio %.5f, CPU %6.1f ms | bare loop: rate ratio %.5f, CPU "
        "%6.1f ms | CPU program/bare %.2f (middle half of the rounds %.2f to %.2f) | last press %.3f ms after the "
        "stop key\n",
        mode, ms, program.size(), percentile(program_ratio, 50), percentile(program_ms, 50), percentile(bare_ratio, 50),
        percentile(bare_ms, 50), percentile(cpu, 50), percentile(cpu, 25), percentile(cpu, 75), percentile(stop, 50));
}

// QN_BENCH_ONLY picks settings, e.g. "KeyClicker:1" or "MouseClicker:0.1,KeyClicker:1"; all of them unless set.
bool chosen(const char* mode, const char* ms) {
    const char* only = std::getenv("QN_BENCH_ONLY");  // NOLINT(concurrency-mt-unsafe)
    if (only == nullptr || *only == '\0') return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + mode + ":" + ms + ",") != std::string::npos;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come, also into a file
    try {
        double load = 0;
        if (getloadavg(&load, 1) == 1) std::printf("load average (1 min) at the start: %.2f\n", load);
        std::printf(
            "targets: CPU at 1 ms at most 1.3 x the bare loop; rate ratio at 1 ms within 0.1 %%; "
            "at 0.1 ms within 0.5 %%\n");
        // QN_BENCH_ROUNDS: rounds per setting (10 unless set); QN_BENCH_SECONDS: seconds each side runs in a
        // round (5 unless set). Each round runs the program and the loop side by side (or back to back), so both
        // meet much the same machine; the median of the rounds' ratios is the figure.
        const char* rounds_text = std::getenv("QN_BENCH_ROUNDS");    // NOLINT(concurrency-mt-unsafe)
        const char* seconds_text = std::getenv("QN_BENCH_SECONDS");  // NOLINT(concurrency-mt-unsafe)
        const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 10;
        const double seconds = seconds_text ? std::max(0.5, std::atof(seconds_text)) : 5.0;
        std::printf("%d rounds per setting, each side %.1f s a round\n", rounds, seconds);
        // QN_BENCH_TWIN_DISPLAY: a second X server of the same kind, for the bare loop to run on at the same time
        // as the program (scripts/bench.sh starts one); without it the two take turns.
        const char* twin = std::getenv("QN_BENCH_TWIN_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
        ProgramBench bench(std::chrono::milliseconds(static_cast<long>(seconds * 1000)), twin ? twin : "");
        std::printf("the bare loop runs %s\n", bench.twin() ? "at the same time on a twin X server"
                                                            : "in turn with the program on the same X server");
        std::printf("window answers a ping in %.2f ms while nothing runs (median of 8)\n", bench.idle_ping_ms(8));
        for (bool keys : {false, true}) {
            const char* mode = keys ? "KeyClicker" : "MouseClicker";
            if (!chosen(mode, "1") && !chosen(mode, "0.1")) continue;
            if (keys) bench.select_key_clicker();
            for (const char* ms : {"1", "0.1"}) {
                if (!chosen(mode, ms)) continue;
                bench.set_ms(ms);
                const double interval = std::stod(ms);
                std::vector<Figures> program, bare;
                for (int round = 1; round <= rounds; ++round) {
                    std::map<std::string, double> threads;
                    const double stolen_before = stolen_ms();
                    if (bench.twin()) {
                        Figures loop;
                        program.push_back(bench.program(keys, interval, &threads, &loop));
                        bare.push_back(loop);
                    } else {
                        // Who goes first takes turns, so neither always meets the machine as the other left it.
                        if (round % 2 == 0) bare.push_back(bench.bare(keys, interval));
                        program.push_back(bench.program(keys, interval, &threads));
                        if (round % 2 != 0) bare.push_back(bench.bare(keys, interval));
                    }
                    report_round(mode, ms, round, program.back(), bare.back(), threads, stolen_ms() - stolen_before);
                }
                report_median(mode, ms, program, bare);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "program benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
