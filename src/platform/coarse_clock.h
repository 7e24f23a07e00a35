#pragma once

#include <chrono>

namespace qn {

// A monotonic clock of a few milliseconds' grain, for times that only tell fresh from stale. On Linux it reads
// the kernel's last tick instead of the hardware clock, which counts when it is read several times at each step.
struct CoarseClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CoarseClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept;
};

}  // namespace qn
