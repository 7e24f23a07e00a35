#pragma once

#include "platform/condvar_waiter.h"

namespace qn {

// The condition-variable waiter with the waiting thread's timer slack cut to 1 ns. Linux lets a timed wait
// overrun by the slack (50 us by default), which alone would make a 1 ms interval 5 % slow.
class LinuxDeadlineWaiter : public CondVarWaiter {
public:
    bool wait_until(MonoTime deadline, std::uint64_t seen_generation) override;
};

}  // namespace qn
