/*
 * Lets one thread step others through blocking waits on a clock that moves only by hand. A single
 * mutex guards the clock, the generation, the parked waiters and the history, and one condition
 * variable announces changes to both sides, each of which re-checks its own predicate. A waiter
 * leaves the list when its wait ends, while its record stays in the history.
 */
#include "platform/fake/fake_waiter.h"

#include <algorithm>

namespace qn {

MonoTime FakeWaiter::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::uint64_t FakeWaiter::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool FakeWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    std::unique_lock lock(mutex_);
    records_.push_back({deadline});
    // The waiter keeps an index into records_, not a pointer, because another thread's push_back
    // may move the records during the wait; the list iterator survives other inserts and erases.
    auto it = waiters_.insert(waiters_.end(), Waiter{deadline, seen_generation, records_.size() - 1});
    // Parking is a change too: wait_for_parked() listens on the same condition variable.
    changed_.notify_all();
    changed_.wait(lock, [&] { return released(*it); });
    // Like CondVarWaiter: a wake counts even when the deadline has also passed.
    bool woken = generation_ != seen_generation;
    records_[it->record].end = woken ? WaitRecord::End::woken : WaitRecord::End::deadline;
    waiters_.erase(it);
    return woken;
}

void FakeWaiter::wake() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void FakeWaiter::advance(MonoClock::duration step) {
    {
        std::lock_guard lock(mutex_);
        if (step > MonoClock::duration::zero()) now_ += step;
    }
    changed_.notify_all();
}

void FakeWaiter::advance_to(MonoTime time) {
    {
        std::lock_guard lock(mutex_);
        now_ = std::max(now_, time);
    }
    changed_.notify_all();
}

// Needs mutex_ held. A released waiter stays listed until its own thread runs again, so it is
// skipped here rather than taken for parked.
const FakeWaiter::Waiter* FakeWaiter::first_parked() const {
    for (const Waiter& w : waiters_) {
        if (!released(w)) return &w;
    }
    return nullptr;
}

std::optional<MonoTime> FakeWaiter::wait_for_parked(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return first_parked() != nullptr; })) return std::nullopt;
    return first_parked()->deadline;
}

bool FakeWaiter::parked() const {
    std::lock_guard lock(mutex_);
    return first_parked() != nullptr;
}

std::vector<FakeWaiter::WaitRecord> FakeWaiter::waits() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t FakeWaiter::wait_count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

}  // namespace qn
