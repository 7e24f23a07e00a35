#pragma once

#include <windows.h>

#include <mutex>

#include "platform/deadline_waiter.h"

namespace qn {

// Waits for absolute deadlines on a high-resolution waitable timer, woken early by an event. The default timer
// and the condition variable tick at the scheduler's 15.6 ms, which turns a 1 ms interval into 64 clicks a
// second; the high-resolution timer (Windows 10 1803 and later) needs no change of the global timer period.
// Where it is not offered, a normal waitable timer with timeBeginPeriod(1) for the waiter's lifetime.
class WinDeadlineWaiter : public DeadlineWaiter {
public:
    using SetTimerFn = BOOL(WINAPI*)(HANDLE timer, const LARGE_INTEGER* due, LONG period, PTIMERAPCROUTINE routine,
                                     LPVOID argument, BOOL resume);
    // Throws PlatformError when Windows gives no timer or event. `high_resolution` false takes the fallback
    // even where the high-resolution timer is offered (for tests); `set_timer` is SetWaitableTimer except in
    // tests that make it fail.
    explicit WinDeadlineWaiter(bool high_resolution = true, SetTimerFn set_timer = SetWaitableTimer);
    ~WinDeadlineWaiter() override;
    WinDeadlineWaiter(const WinDeadlineWaiter&) = delete;
    WinDeadlineWaiter& operator=(const WinDeadlineWaiter&) = delete;

    MonoTime now() const override;
    std::uint64_t generation() const override;
    bool wait_until(MonoTime deadline, std::uint64_t seen_generation) override;
    void wake() override;

    bool high_resolution() const { return high_resolution_; }

private:
    SetTimerFn set_timer_;
    HANDLE timer_ = nullptr;
    HANDLE wake_event_ = nullptr;
    bool high_resolution_ = false;
    bool raised_timer_period_ = false;
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
};

}  // namespace qn
