#include "platform/x11/linux_deadline_waiter.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

namespace qn {
namespace {

// The wait ends on a wake (the word moved on), at the deadline, or at once when the word already differs.
long futex_wait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* deadline) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the futex call has no wrapper in glibc.
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                   deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

timespec to_timespec(MonoTime t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the futex word must be a plain 32-bit word");

MonoTime LinuxDeadlineWaiter::now() const { return MonoClock::now(); }

std::uint64_t LinuxDeadlineWaiter::generation() const { return generation_.load(std::memory_order_acquire); }

bool LinuxDeadlineWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    // The slack belongs to the thread, so it is set by whichever thread waits, once.
    thread_local bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    // Named once as well, so a profile or /proc tells the worker from the other threads.
    thread_local bool named = pthread_setname_np(pthread_self(), "qn-worker") == 0;
    (void)slack_set;
    (void)named;
    const auto seen = static_cast<std::uint32_t>(seen_generation);
    const timespec at = to_timespec(deadline);
    const timespec* until = deadline == MonoTime::max() ? nullptr : &at;
    while (generation_.load(std::memory_order_acquire) == seen) {
        // Woken (or by chance), the word moved on before the wait began (EAGAIN), or a signal: look again.
        if (futex_wait(&generation_, seen, until) == 0 || errno == EAGAIN || errno == EINTR) continue;
        return generation_.load(std::memory_order_acquire) != seen;  // the deadline passed
    }
    return true;
}

void LinuxDeadlineWaiter::wake() {
    generation_.fetch_add(1, std::memory_order_acq_rel);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the futex call has no wrapper in glibc.
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&generation_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0);
}

}  // namespace qn
