#pragma once

#include <chrono>
#include <cstdint>

namespace qn {

using MonoClock = std::chrono::steady_clock;
using MonoTime = MonoClock::time_point;

// Waits for absolute deadlines on the monotonic clock and can be woken early from another thread.
// The generation guards against a lost wake: read it (under the caller's lock) before deciding to wait;
// wait_until returns at once if wake() has been called since.
class DeadlineWaiter {
public:
    virtual ~DeadlineWaiter() = default;

    virtual MonoTime now() const = 0;
    virtual std::uint64_t generation() const = 0;
    // Blocks until `deadline` (MonoTime::max() means no deadline) or a wake after `seen_generation`.
    // Returns true when woken, false when the deadline passed.
    virtual bool wait_until(MonoTime deadline, std::uint64_t seen_generation) = 0;
    virtual void wake() = 0;
};

}  // namespace qn
