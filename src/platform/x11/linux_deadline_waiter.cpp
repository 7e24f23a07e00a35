#include "platform/x11/linux_deadline_waiter.h"

#include <pthread.h>
#include <sys/prctl.h>

namespace qn {

bool LinuxDeadlineWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    // The slack belongs to the thread, so it is set by whichever thread waits, once.
    thread_local bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    // Named once as well, so a profile or /proc tells the worker from the other threads.
    thread_local bool named = pthread_setname_np(pthread_self(), "qn-worker") == 0;
    (void)slack_set;
    (void)named;
    return CondVarWaiter::wait_until(deadline, seen_generation);
}

}  // namespace qn
