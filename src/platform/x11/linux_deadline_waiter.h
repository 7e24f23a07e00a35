#pragma once

#include <atomic>
#include <cstdint>

#include "platform/deadline_waiter.h"

namespace qn {

// Waits on a futex with an absolute CLOCK_MONOTONIC deadline: one system call a step, where a condition variable's
// timed wait makes two or more and takes its mutex twice. The waiting thread's timer slack is cut to 1 ns: Linux
// lets a timed wait overrun by the slack (50 us by default), which alone would make a 1 ms interval 5 % slow.
class LinuxDeadlineWaiter : public DeadlineWaiter {
public:
    MonoTime now() const override;
    std::uint64_t generation() const override;
    bool wait_until(MonoTime deadline, std::uint64_t seen_generation) override;
    void wake() override;

private:
    // A futex word is 32 bits; a wait compares for equality only, so wrapping around is harmless.
    std::atomic<std::uint32_t> generation_{0};
};

}  // namespace qn
