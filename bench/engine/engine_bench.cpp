// The real ActionEngine with the X11 backend on the display that DISPLAY names (a private Xvfb from
// scripts/bench.sh). What reaches the server is seen by the xi-recorder tool in a process of its own, so its
// work does not count as the engine's CPU time.
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "core/action_engine.h"
#include "core/app_state.h"
#include "platform/condvar_waiter.h"
#include "platform/platform_backend.h"
#include "platform/x11/linux_deadline_waiter.h"

namespace {

using namespace std::chrono_literals;
using qn::bench::Event;
using qn::bench::percentile;
using qn::bench::Recorder;

// Stands in for the window: show_* do nothing, posted tasks run in order on a thread of their own.
class TaskQueueView : public qn::EngineView {
public:
    // The new thread enters run() at once and uses the mutex, the condition variable, the queue
    // and done_, so thread_ has to stay the last member: members are built in order of
    // declaration.
    TaskQueueView() : thread_([this] { run(); }) {}
    ~TaskQueueView() override {
        {
            // Setting done_ under the mutex keeps the change from falling between the worker's
            // check of its condition and its sleep, where the notification would be lost and
            // join() would hang.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    void show_active() override {}
    void show_stopped() override {}
    void show_start_failed() override {}
    void show_interval_refused(const qn::IntervalProblem&) override {}
    void show_stop_failed() override {}
    void show_key_failed(const std::string&) override {}
    void show_listener_lost(const std::string&) override {}
    void show_time_left(const std::string&) override {}
    void post_to_ui(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        ready_.notify_one();
    }
    // Runs `task` on the UI thread and waits for it.
    void run_on_ui(std::function<void()> task) {
        // The wait at the end keeps `task` and `finished` alive while the queued lambda refers to
        // them. Calling this from the view's own thread would deadlock, since the one thread that
        // could run the task would be waiting for it. An exception from `task` would leave the
        // thread function and end the process.
        std::promise<void> finished;
        post_to_ui([&] {
            task();
            finished.set_value();
        });
        finished.get_future().wait();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return done_ || !tasks_.empty(); });
            // The queue is checked rather than done_, so tasks posted before the destructor still
            // run: with two tasks left and done_ set, the loop goes round twice more and then
            // returns.
            if (tasks_.empty()) return;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The task runs without the lock, so it can post further tasks itself and other
            // threads can post meanwhile.
            lock.unlock();
            task();
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool done_ = false;
    std::thread thread_;
};

// utime + stime of this process, in clock ticks (as /proc/self/stat counts them) and in microseconds.
struct Cpu {
    long ticks;
    long long us;
};
// Both figures cover this whole process, the benchmark's own threads included, but not the
// recorder, which is a separate process. Ticks are coarse; the microseconds show work too small to
// fill one.
Cpu cpu_now() {
    std::ifstream stat("/proc/self/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may hold spaces, so counting starts behind the
    // last ')'. Skipping two characters lands on field 3; eleven reads later the stream stands
    // before fields 14 and 15, utime and stime.
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto us = [](timeval t) { return static_cast<long long>(t.tv_sec) * 1'000'000 + t.tv_usec; };
    return {utime + stime, us(usage.ru_utime) + us(usage.ru_stime)};
}

// Passes every call to the backend's waiter and notes how late each wait that ran to its deadline returned,
// to tell a late wake of the worker from a slow step when a rate falls short.
class LatenessProbe : public qn::DeadlineWaiter {
public:
    explicit LatenessProbe(qn::DeadlineWaiter& inner) : inner_(inner) {}
    qn::MonoTime now() const override { return inner_.now(); }
    std::uint64_t generation() const override { return inner_.generation(); }
    void wake() override { inner_.wake(); }
    bool wait_until(qn::MonoTime deadline, std::uint64_t seen) override {
        bool woken = inner_.wait_until(deadline, seen);
        // A wait ended by a wake says nothing about timing, and a deadline of max() means there
        // was none to be late for, so neither is noted.
        if (!woken && deadline != qn::MonoTime::max()) {
            // The clock is read before the mutex is taken, so time spent waiting for the lock does
            // not count as lateness.
            double late = std::chrono::duration<double, std::micro>(inner_.now() - deadline).count();
            std::lock_guard lock(mutex_);
            late_us_.push_back(late);
        }
        return woken;
    }
    std::vector<double> take() {
        std::lock_guard lock(mutex_);
        // Leaves an empty list behind, so the next call returns just what was noted since this
        // one.
        return std::exchange(late_us_, {});
    }

private:
    qn::DeadlineWaiter& inner_;
    std::mutex mutex_;
    std::vector<double> late_us_;
};

// The order of the members matters: the engine is built from the state, the view, the backend's
// parts and the probe, so it comes after them and is destroyed before them. It gets the probe in
// place of the backend's waiter, which is how its waits are measured.
struct Bench {
    qn::PlatformBackend backend = qn::create_platform_backend();
    qn::AppState state;
    TaskQueueView view;
    LatenessProbe probe{*backend.waiter};
    qn::ActionEngine engine{state, view, *backend.synthesizer, *backend.listener, probe};
    Recorder recorder{QN_XI_RECORDER};
    unsigned keycode_a = 0, keycode_f6 = 0;

    Bench() {
        // The recorder's events are compared by keycode, so the keysyms are translated once
        // through this display's keyboard mapping, on a short connection of its own.
        Display* display = XOpenDisplay(nullptr);
        keycode_a = XKeysymToKeycode(display, 'a');
        keycode_f6 = XKeysymToKeycode(display, 0xffc3);
        XCloseDisplay(display);
        view.run_on_ui([&] { engine.start_threads(); });
    }
    ~Bench() {
        // Runs before the members are destroyed, while the view's thread can still carry out the
        // shutdown.
        view.run_on_ui([&] { engine.shutdown(); });
    }

    void set_mode(qn::Mode mode, const std::string& interval_ms) {
        view.run_on_ui([&] {
            state.set_current_tab(mode);
            state.set_interval_ms(interval_ms);
            state.set_target_key("a");
            state.set_mouse_btn_text("Links");
        });
    }

    void rate(const char* name, qn::Mode mode, const std::string& interval_ms, std::chrono::seconds run) {
        set_mode(mode, interval_ms);
        // Both takes throw away what earlier phases left behind. They come before the first CPU
        // reading, so that reading the recorder's file is not charged to the run.
        recorder.take();
        probe.take();
        Cpu before = cpu_now();
        view.run_on_ui([&] { engine.start_clicking(); });
        std::this_thread::sleep_for(run);
        view.run_on_ui([&] { engine.stop_clicking(); });
        Cpu after = cpu_now();
        std::vector<long long> presses;
        for (const Event& e : recorder.take()) {
            bool counted = mode == qn::Mode::mouse_clicker ? e.type == "button_press" && e.detail == 1
                                                           : e.type == "key_press" && e.detail == keycode_a;
            if (counted) presses.push_back(e.ns);
        }
        // Three presses give two intervals; with a single press the span below would be zero.
        // Lateness left in the probe by this early return is dropped when the next run starts.
        if (presses.size() < 3) {
            std::printf("%-12s %6s ms: only %zu presses recorded\n", name, interval_ms.c_str(), presses.size());
            return;
        }
        std::vector<double> intervals;
        for (std::size_t i = 1; i < presses.size(); ++i) intervals.push_back((presses[i] - presses[i - 1]) / 1e6);
        double set_rate = 1000.0 / std::stod(interval_ms);
        // N presses span N - 1 intervals: 1001 presses over 10 s are 100/s. Dividing the presses
        // themselves would give 100.1/s, an error as large as the 0.1 % target.
        double achieved = static_cast<double>(presses.size() - 1) / ((presses.back() - presses.front()) / 1e9);
        std::printf(
            "%-12s %6s ms: %6zu presses, rate %9.3f/s (set %8.3f/s, %+7.3f %%), interval p50 %7.3f ms, "
            "p99 %7.3f ms, CPU %ld ticks (%.0f ms)\n",
            name, interval_ms.c_str(), presses.size(), achieved, set_rate, (achieved / set_rate - 1.0) * 100.0,
            percentile(intervals, 50), percentile(intervals, 99), after.ticks - before.ticks,
            (after.us - before.us) / 1e3);
        std::vector<double> late = probe.take();
        // The probe notes microseconds and the interval is in ms: at "10" a wake counts here when
        // it is more than 10,000 us late.
        auto over_interval =
            std::count_if(late.begin(), late.end(), [&](double us) { return us > std::stod(interval_ms) * 1000.0; });
        std::printf(
            "%-12s %6s ms: worker woke late by p50 %.1f us, p99 %.1f us, max %.1f us; %zd of %zu wakes "
            "later than one interval\n",
            name, interval_ms.c_str(), percentile(late, 50), percentile(late, 99), percentile(late, 100), over_interval,
            late.size());
    }

    void idle(std::chrono::seconds run) {
        Cpu before = cpu_now();
        std::this_thread::sleep_for(run);
        Cpu after = cpu_now();
        std::printf("idle for %lld s: CPU %ld ticks (%lld us)\n", static_cast<long long>(run.count()),
                    after.ticks - before.ticks, after.us - before.us);
    }

    void hotkey_delay(int presses) {
        // At 100 ms between clicks, the F7 sent after a 30 ms pause normally arrives before a
        // second click is due.
        set_mode(qn::Mode::mouse_clicker, "100");
        recorder.take();
        for (int i = 0; i < presses; ++i) {
            if (std::system("xdotool key F6") != 0) throw std::runtime_error("xdotool failed");
            std::this_thread::sleep_for(30ms);
            if (std::system("xdotool key F7") != 0) throw std::runtime_error("xdotool failed");
            std::this_thread::sleep_for(120ms);
        }
        std::vector<double> delays;
        // -1 means no F6 is waiting for its click. The first click after an F6 takes the delay and
        // resets it, so later clicks are ignored: F6 at 1,000,000 ns and a click at 1,400,000 ns
        // give 0.4 ms. An F6 without a click is replaced by the next one, so there can be fewer
        // delays than presses.
        long long f6 = -1;
        for (const Event& e : recorder.take()) {
            if (e.type == "key_press" && e.detail == keycode_f6) f6 = e.ns;
            if (e.type == "button_press" && f6 >= 0) {
                delays.push_back((e.ns - f6) / 1e6);
                f6 = -1;
            }
        }
        std::printf("F6 to first click: %zu of %d presses, median %.3f ms, p99 %.3f ms, max %.3f ms\n", delays.size(),
                    presses, percentile(delays, 50), percentile(delays, 99), percentile(delays, 100));
    }
};

// How late a waiter returns after a chain of absolute deadlines 1 ms apart, on a thread of its own (the timer
// slack is per thread, so each waiter starts from the default).
void waiter_lateness(const char* name, qn::DeadlineWaiter& waiter) {
    std::vector<double> late_us;
    std::thread([&] {
        qn::MonoTime deadline = waiter.now();
        for (int i = 0; i < 2000; ++i) {
            // Counts on from the previous deadline, not from the present time, so lateness does
            // not add up along the chain: a wake 0.3 ms late leaves about 0.7 ms for the next
            // wait.
            deadline += 1ms;
            waiter.wait_until(deadline, waiter.generation());
            late_us.push_back(std::chrono::duration<double, std::micro>(waiter.now() - deadline).count());
        }
    }).join();
    std::printf("%-20s lateness at 1 ms deadlines: p50 %6.1f us, p99 %7.1f us\n", name, percentile(late_us, 50),
                percentile(late_us, 99));
}

}  // namespace

int main() {
    try {
        qn::CondVarWaiter plain;
        qn::LinuxDeadlineWaiter fine;
        double load = 0;
        if (getloadavg(&load, 1) == 1) std::printf("load average (1 min) at the start: %.2f\n", load);
        std::printf("targets: rate at 1 ms and 10 ms within 0.1 %%, F6 to first click median < 1 ms, 0 ticks idle\n");
        // The waiters are measured before Bench exists, so the engine's threads and the recorder
        // do not compete with them for the CPU.
        waiter_lateness("CondVarWaiter", plain);
        waiter_lateness("LinuxDeadlineWaiter", fine);
        Bench bench;
        std::printf("engine benchmark: X11 backend on %s, xi-recorder timestamps (CLOCK_MONOTONIC)\n",
                    std::getenv("DISPLAY"));
        // The engine's threads are running but no clicking has been started yet, so this shows
        // what merely waiting costs.
        bench.idle(10s);
        for (auto [name, mode] :
             {std::pair{"MouseClicker", qn::Mode::mouse_clicker}, std::pair{"KeyClicker", qn::Mode::key_clicker}}) {
            bench.rate(name, mode, "1", 10s);
            bench.rate(name, mode, "10", 10s);
            bench.rate(name, mode, "100", 10s);
        }
        bench.hotkey_delay(20);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "engine benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
