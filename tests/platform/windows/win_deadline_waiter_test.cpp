/*
 * Checks that a wait ends in one of two ways: at its deadline, returning false, or through a wake,
 * returning true. The caller hands in the generation it last saw and wake() raises that number, so
 * a wake that falls between the reading and the wait still counts. The parameterised cases run
 * once per timer kind; the last one passes in a timer function that refuses to be set.
 */
#include "platform/windows/win_deadline_waiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace qn {
namespace {

using namespace std::chrono_literals;

// Every behaviour with the high-resolution timer and with the fallback for systems that lack it.
class WinDeadlineWaiterTest : public testing::TestWithParam<bool> {
protected:
    // gtest builds a new fixture for each case, so no generation count or pending wake carries
    // over from one to the next.
    WinDeadlineWaiter waiter{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Timers, WinDeadlineWaiterTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "high_resolution" : "fallback"; });

TEST_P(WinDeadlineWaiterTest, ReturnsAtTheDeadlineNotBefore) {
    for (auto interval : {1ms, 3ms}) {
        MonoTime deadline = waiter.now() + interval;
        EXPECT_FALSE(waiter.wait_until(deadline, waiter.generation()));
        EXPECT_GE(waiter.now(), deadline);
    }
}

TEST_P(WinDeadlineWaiterTest, PastDeadlineReturnsAtOnce) {
    EXPECT_FALSE(waiter.wait_until(waiter.now() - 1s, waiter.generation()));
}

TEST_P(WinDeadlineWaiterTest, WakeBeforeTheWaitIsNotLost) {
    std::uint64_t seen = waiter.generation();
    waiter.wake();
    EXPECT_EQ(waiter.generation(), seen + 1);
    // This deadline never comes, so a lost wake would show as a hang here, not as a failed check.
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
}

TEST_P(WinDeadlineWaiterTest, WakeFromAnotherThreadEndsAnEndlessWait) {
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] {
        // The pause gives the wait time to begin. Should the wake still come first, the changed
        // generation ends the wait all the same.
        std::this_thread::sleep_for(5ms);
        waiter.wake();
    });
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
    waker.join();
}

TEST_P(WinDeadlineWaiterTest, AnOldWakeDoesNotShortenTheNextWait) {
    waiter.wake();
    std::uint64_t seen = waiter.generation();  // the wake above is already seen
    MonoTime deadline = waiter.now() + 2ms;
    EXPECT_FALSE(waiter.wait_until(deadline, seen));
    EXPECT_GE(waiter.now(), deadline);
}

TEST_P(WinDeadlineWaiterTest, FarDeadlineIsWokenEarly) {
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] { waiter.wake(); });
    // 400 days are 34,560,000,000 ms, far more than a 32-bit count of milliseconds holds (about
    // 49.7 days).
    EXPECT_TRUE(waiter.wait_until(waiter.now() + std::chrono::hours(24 * 400), seen));
    waker.join();
}

// Has the signature of SetWaitableTimer and fails as a Win32 call does, with FALSE and a last
// error.
BOOL WINAPI refuse_timer(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

// A timer that cannot be set must not end the wait early: the worker would take every deadline as reached and
// run its steps back to back.
TEST(WinDeadlineWaiterWithoutTimer, StillWaitsUntilTheDeadlineAndCanBeWoken) {
    WinDeadlineWaiter waiter(true, refuse_timer);
    for (auto interval : {1ms, 20ms}) {
        MonoTime deadline = waiter.now() + interval;
        EXPECT_FALSE(waiter.wait_until(deadline, waiter.generation()));
        EXPECT_GE(waiter.now(), deadline);
    }
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] {
        std::this_thread::sleep_for(5ms);
        waiter.wake();
    });
    EXPECT_TRUE(waiter.wait_until(waiter.now() + std::chrono::hours(1), seen));
    waker.join();
}

}  // namespace
}  // namespace qn
