// Prints how closely waiters keep a 1 ms cadence: the rate of a loop that waits 1 ms after each step (as the
// engine's clicker does) and the p50/p99 of those waits, for the Windows waiter and the portable one.
// Not a test: timers under Wine follow the host, not Windows, so the figures are reported, never asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/condvar_waiter.h"
#include "platform/windows/win_deadline_waiter.h"

namespace {

using namespace std::chrono;

void measure(const char* name, qn::DeadlineWaiter& waiter, int steps) {
    std::vector<double> waits;
    waits.reserve(static_cast<std::size_t>(steps));
    auto start = waiter.now();
    for (int i = 0; i < steps; ++i) {
        auto before = waiter.now();
        waiter.wait_until(before + 1ms, waiter.generation());
        waits.push_back(duration<double, std::milli>(waiter.now() - before).count());
    }
    double seconds = duration<double>(waiter.now() - start).count();
    std::sort(waits.begin(), waits.end());
    auto pct = [&](double p) { return waits[static_cast<std::size_t>(p * (waits.size() - 1))]; };
    std::printf("%-28s %7.0f waits/s   1 ms wait: p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", name, steps / seconds,
                pct(0.50), pct(0.99), waits.back());
}

}  // namespace

int main(int argc, char** argv) {
    int steps = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (steps <= 0) steps = 1000;
    qn::WinDeadlineWaiter win;
    std::printf("WinDeadlineWaiter timer: %s\n",
                win.high_resolution() ? "high-resolution waitable timer" : "waitable timer + timeBeginPeriod(1)");
    measure("WinDeadlineWaiter", win, steps);
    qn::CondVarWaiter portable;
    measure("CondVarWaiter (portable)", portable, steps);
    return 0;
}
