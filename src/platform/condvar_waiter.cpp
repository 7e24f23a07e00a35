/*
 * Sleeps on a condition variable until a deadline or until the generation moves on, which wake()
 * does under the same mutex.
 */
#include "platform/condvar_waiter.h"

namespace qn {

MonoTime CondVarWaiter::now() const { return MonoClock::now(); }

std::uint64_t CondVarWaiter::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool CondVarWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    std::unique_lock lock(mutex_);
    auto woken = [&] { return generation_ != seen_generation; };
    // The no-deadline value takes the untimed wait, so that path never returns false.
    if (deadline == MonoTime::max()) {
        cv_.wait(lock, woken);
        return true;
    }
    return cv_.wait_until(lock, deadline, woken);
}

void CondVarWaiter::wake() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    cv_.notify_all();
}

}  // namespace qn
