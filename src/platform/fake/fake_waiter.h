#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/deadline_waiter.h"

namespace qn {

// A DeadlineWaiter on a manual clock: time stands still until the test moves it. wait_until() really blocks,
// until the manual time reaches the deadline or a wake() comes, so a worker thread runs step by step under the
// test's control. wait_for_parked() lets the test wait, without sleeping, until the worker has finished its step
// and blocks again.
class FakeWaiter : public DeadlineWaiter {
public:
    // Far enough from the clock's epoch that a test may subtract from now() freely.
    static constexpr MonoTime START_TIME = MonoTime{} + std::chrono::hours(1);

    MonoTime now() const override;
    std::uint64_t generation() const override;
    bool wait_until(MonoTime deadline, std::uint64_t seen_generation) override;
    void wake() override;

    // Moves the manual clock forward (never back) and releases every waiter whose deadline it reaches.
    void advance(MonoClock::duration step);
    void advance_to(MonoTime time);

    // Blocks until some thread waits in wait_until() and nothing (time or wake) has released it yet. Returns that
    // wait's deadline (MonoTime::max() for a wait without one), or std::nullopt when `timeout` (real time) ran out.
    std::optional<MonoTime> wait_for_parked(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    bool parked() const;

    // One entry for every call of wait_until(), in order: the deadline it was given and how it ended.
    struct WaitRecord {
        MonoTime deadline;
        enum class End { pending, woken, deadline } end = End::pending;
    };
    std::vector<WaitRecord> waits() const;
    std::size_t wait_count() const;

private:
    struct Waiter {
        MonoTime deadline;
        std::uint64_t seen_generation = 0;
        std::size_t record = 0;
    };
    bool released(const Waiter& w) const { return generation_ != w.seen_generation || now_ >= w.deadline; }
    const Waiter* first_parked() const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    MonoTime now_ = START_TIME;
    std::uint64_t generation_ = 0;
    std::list<Waiter> waiters_;
    std::vector<WaitRecord> records_;
};

}  // namespace qn
