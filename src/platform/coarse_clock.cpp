/*
 * Reads monotonic time in nanoseconds, from the kernel's coarse clock where the platform defines
 * it and from steady_clock elsewhere.
 */
#include "platform/coarse_clock.h"

#include <ctime>

namespace qn {

CoarseClock::time_point CoarseClock::now() noexcept {
#ifdef CLOCK_MONOTONIC_COARSE
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return time_point{std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)};
#else
    return time_point{std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch())};
#endif
}

}  // namespace qn
