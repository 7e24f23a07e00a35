#pragma once

// What the benchmarks share: the xi-recorder tool as the outside witness of what reaches the X server, and
// percentiles.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace qn::bench {

using namespace std::chrono_literals;

struct Event {
    long long ns;
    std::string type;
    unsigned detail;
};

// This process's environment with DISPLAY set to `display` (unchanged when empty), for posix_spawn; or with
// `name` set to `value`, where an empty value leaves the variable out.
class Environment {
public:
    explicit Environment(const std::string& display) : Environment("DISPLAY", display, false) {}
    Environment(std::string_view name, const std::string& value, bool drop_when_empty) {
        const std::string prefix = std::string(name) + "=";
        const bool replace = !value.empty() || drop_when_empty;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!replace || !std::string_view(*entry).starts_with(prefix)) entries_.emplace_back(*entry);
        }
        if (!value.empty()) entries_.push_back(prefix + value);
        for (std::string& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

// The xi-recorder tool, writing to a file that is read after each phase.
class Recorder {
public:
    // `tool`: the path of the xi-recorder executable; `display`: the X display to record (DISPLAY's if empty).
    explicit Recorder(const std::string& tool, const std::string& display = {}) {
        char path[] = "/tmp/qn-engine-bench-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) throw std::runtime_error("no temporary file");
        path_ = path;
        int err[2];
        if (pipe(err) != 0) throw std::runtime_error("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        char* argv[] = {const_cast<char*>(tool.c_str()), nullptr};
        Environment environment(display);
        if (posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv, environment.get()) != 0) {
            throw std::runtime_error("cannot start xi-recorder");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
        close(err[1]);
        char line[64] = {};
        ssize_t n = read(err[0], line, sizeof line - 1);
        close(err[0]);
        if (n <= 0 || std::string(line).rfind("ready", 0) != 0) throw std::runtime_error("xi-recorder failed");
    }
    ~Recorder() {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        std::remove(path_.c_str());
    }
    pid_t pid() const { return pid_; }
    // Everything recorded since the previous call.
    std::vector<Event> take() {
        std::this_thread::sleep_for(200ms);  // lets the last events through the server and the recorder
        std::ifstream in(path_);
        in.seekg(offset_);
        std::vector<Event> events;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Event e;
            if (fields >> e.ns >> e.type >> e.detail) events.push_back(e);
            offset_ += static_cast<std::streamoff>(line.size() + 1);
        }
        return events;
    }

private:
    pid_t pid_ = 0;
    std::string path_;
    std::streamoff offset_ = 0;
};

inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t i = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

// utime + stime of a process (every thread) or of one thread, from its stat file, in clock ticks.
inline long cpu_ticks_of(const std::string& stat_path) {
    std::ifstream stat(stat_path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    if (text.empty()) return 0;
    std::istringstream fields(text.substr(text.rfind(')') + 2));  // the command name may hold spaces
    std::string field;
    long utime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stol(field);
        if (index == 15) return utime + std::stol(field);
    }
    return 0;
}
inline long cpu_ticks(pid_t pid) { return cpu_ticks_of("/proc/" + std::to_string(pid) + "/stat"); }

// The time one thread has run, in nanoseconds, from the scheduler's own count (its schedstat file): exact where
// clock ticks are 10 ms coarse.
inline long long cpu_ns_of(const std::string& schedstat_path) {
    std::ifstream schedstat(schedstat_path);
    long long ns = 0;
    return schedstat >> ns ? ns : 0;
}

// CPU time the host took from this virtual machine so far (steal), in ms; 0 on bare metal. A stall of every
// process at once shows here, and nowhere in a process's own wait for a CPU.
inline double stolen_ms() {
    std::ifstream stat("/proc/stat");
    std::string cpu;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") return 0;
    return static_cast<double>(steal) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace qn::bench
