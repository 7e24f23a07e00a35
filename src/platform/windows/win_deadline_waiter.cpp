#include "platform/windows/win_deadline_waiter.h"

#include <timeapi.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/platform_error.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace qn {
namespace {

// SetWaitableTimer takes 100 ns units; a relative time is negative. Capped at a day: the loop re-arms.
constexpr LONGLONG MAX_DUE_100NS = 24LL * 3600 * 10'000'000;
constexpr LONGLONG MAX_TIMEOUT_MS = MAX_DUE_100NS / 10'000;

}  // namespace

WinDeadlineWaiter::WinDeadlineWaiter(bool high_resolution, SetTimerFn set_timer) : set_timer_(set_timer) {
    if (high_resolution) {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    }
    high_resolution_ = timer_ != nullptr;
    if (timer_ == nullptr) {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        raised_timer_period_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
    wake_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (timer_ == nullptr || wake_event_ == nullptr) {
        DWORD error = GetLastError();
        if (timer_ != nullptr) CloseHandle(timer_);
        if (wake_event_ != nullptr) CloseHandle(wake_event_);
        if (raised_timer_period_) timeEndPeriod(1);
        throw PlatformError("No waitable timer (error " + std::to_string(error) + ").");
    }
}

WinDeadlineWaiter::~WinDeadlineWaiter() {
    CloseHandle(timer_);
    CloseHandle(wake_event_);
    if (raised_timer_period_) timeEndPeriod(1);
}

MonoTime WinDeadlineWaiter::now() const { return MonoClock::now(); }

std::uint64_t WinDeadlineWaiter::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool WinDeadlineWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    for (;;) {
        {
            // The event is reset only while no wake can slip in between the look at the generation and the reset.
            std::lock_guard lock(mutex_);
            if (generation_ != seen_generation) return true;
            ResetEvent(wake_event_);
        }
        DWORD count = 1;
        DWORD timeout_ms = INFINITE;
        if (deadline != MonoTime::max()) {
            auto left = deadline - MonoClock::now();
            if (left <= MonoClock::duration::zero()) return false;
            auto ticks = std::chrono::duration_cast<std::chrono::duration<LONGLONG, std::ratio<1, 10'000'000>>>(left);
            LARGE_INTEGER due;
            due.QuadPart = -std::min(std::max<LONGLONG>(ticks.count(), 1), MAX_DUE_100NS);
            if (set_timer_(timer_, &due, 0, nullptr, nullptr, FALSE)) {
                count = 2;
            } else {
                // No timer: the wait's own time-out, in whole milliseconds rounded up, so the deadline is never
                // taken as reached before it is (which would make the worker spin through its steps).
                timeout_ms = static_cast<DWORD>(std::min<LONGLONG>((-due.QuadPart + 9'999) / 10'000, MAX_TIMEOUT_MS));
            }
        }
        HANDLE handles[2] = {wake_event_, timer_};
        DWORD result = WaitForMultipleObjects(count, handles, FALSE, timeout_ms);
        if (result == WAIT_FAILED) {
            // Not expected with valid handles; a short sleep keeps a broken handle from spinning a core.
            Sleep(1);
        }
        // Woken, timed out or early (the timer runs on interrupt time, the deadline on the performance
        // counter): the loop looks again at both.
    }
}

void WinDeadlineWaiter::wake() {
    std::lock_guard lock(mutex_);
    ++generation_;
    SetEvent(wake_event_);
}

}  // namespace qn
