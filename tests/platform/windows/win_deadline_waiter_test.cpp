#include "platform/windows/win_deadline_waiter.h"

#include <gtest/gtest.h>

#include <thread>

namespace qn {
namespace {

using namespace std::chrono_literals;

class WinDeadlineWaiterTest : public testing::Test {
protected:
    WinDeadlineWaiter waiter;
};

TEST_F(WinDeadlineWaiterTest, ReturnsAtTheDeadlineNotBefore) {
    for (auto interval : {1ms, 3ms}) {
        MonoTime deadline = waiter.now() + interval;
        EXPECT_FALSE(waiter.wait_until(deadline, waiter.generation()));
        EXPECT_GE(waiter.now(), deadline);
    }
}

TEST_F(WinDeadlineWaiterTest, PastDeadlineReturnsAtOnce) {
    EXPECT_FALSE(waiter.wait_until(waiter.now() - 1s, waiter.generation()));
}

TEST_F(WinDeadlineWaiterTest, WakeBeforeTheWaitIsNotLost) {
    std::uint64_t seen = waiter.generation();
    waiter.wake();
    EXPECT_EQ(waiter.generation(), seen + 1);
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
}

TEST_F(WinDeadlineWaiterTest, WakeFromAnotherThreadEndsAnEndlessWait) {
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] {
        std::this_thread::sleep_for(5ms);
        waiter.wake();
    });
    EXPECT_TRUE(waiter.wait_until(MonoTime::max(), seen));
    waker.join();
}

TEST_F(WinDeadlineWaiterTest, AnOldWakeDoesNotShortenTheNextWait) {
    waiter.wake();
    std::uint64_t seen = waiter.generation();  // the wake above is already seen
    MonoTime deadline = waiter.now() + 2ms;
    EXPECT_FALSE(waiter.wait_until(deadline, seen));
    EXPECT_GE(waiter.now(), deadline);
}

TEST_F(WinDeadlineWaiterTest, FarDeadlineIsWokenEarly) {
    std::uint64_t seen = waiter.generation();
    std::thread waker([&] { waiter.wake(); });
    EXPECT_TRUE(waiter.wait_until(waiter.now() + std::chrono::hours(24 * 400), seen));
    waker.join();
}

}  // namespace
}  // namespace qn
