// Prints how closely waiters keep a 1 ms cadence, for the Windows waiter (and its fallback timer) and the
// portable one:
// - a schedule of absolute deadlines 1 ms apart, each counted from the one before (as the engine's clicker
//   does): the rate reached and how late each wake-up came;
// - single waits of 1 ms from now: how long they took.
// Not a test: timers under Wine follow the Linux host, not Windows, so the figures are reported, never asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/condvar_waiter.h"
#include "platform/windows/win_deadline_waiter.h"

namespace {

using namespace std::chrono;

struct Percentiles {
    double p50, p99, max;
};

Percentiles percentiles(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double p) { return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))]; };
    return {at(0.50), at(0.99), ms.back()};
}

void measure(const char* name, qn::DeadlineWaiter& waiter, int steps) {
    std::vector<double> lateness, waits;
    lateness.reserve(static_cast<std::size_t>(steps));
    waits.reserve(static_cast<std::size_t>(steps));

    auto start = waiter.now();
    auto due = start;
    for (int i = 0; i < steps; ++i) {
        due += 1ms;
        waiter.wait_until(due, waiter.generation());
        lateness.push_back(duration<double, std::milli>(waiter.now() - due).count());
    }
    double rate = steps / duration<double>(waiter.now() - start).count();

    for (int i = 0; i < steps; ++i) {
        auto before = waiter.now();
        waiter.wait_until(before + 1ms, waiter.generation());
        waits.push_back(duration<double, std::milli>(waiter.now() - before).count());
    }
    Percentiles late = percentiles(lateness);
    Percentiles wait = percentiles(waits);
    std::printf("%-26s schedule: %5.0f/s, late p50 %.3f p99 %.3f ms | 1 ms wait: p50 %.3f p99 %.3f max %.3f ms\n", name,
                rate, late.p50, late.p99, wait.p50, wait.p99, wait.max);
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (steps <= 0) steps = 1000;
    qn::WinDeadlineWaiter win;
    std::printf("WinDeadlineWaiter timer: %s\n",
                win.high_resolution() ? "high-resolution waitable timer" : "waitable timer + timeBeginPeriod(1)");
    measure("WinDeadlineWaiter", win, steps);
    qn::WinDeadlineWaiter classic(false);
    measure("  fallback timer", classic, steps);
    qn::CondVarWaiter portable;
    measure("CondVarWaiter (portable)", portable, steps);
    return 0;
}
