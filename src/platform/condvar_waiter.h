#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/deadline_waiter.h"

namespace qn {

// Portable waiter on std::condition_variable; the platform backends may offer a more precise one.
class CondVarWaiter : public DeadlineWaiter {
public:
    MonoTime now() const override;
    std::uint64_t generation() const override;
    bool wait_until(MonoTime deadline, std::uint64_t seen_generation) override;
    void wake() override;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t generation_ = 0;
};

}  // namespace qn
