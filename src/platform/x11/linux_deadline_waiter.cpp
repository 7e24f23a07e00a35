#include "platform/x11/linux_deadline_waiter.h"

#include <sys/prctl.h>

namespace qn {

bool LinuxDeadlineWaiter::wait_until(MonoTime deadline, std::uint64_t seen_generation) {
    // The slack belongs to the thread, so it is set by whichever thread waits, once.
    thread_local bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slack_set;
    return CondVarWaiter::wait_until(deadline, seen_generation);
}

}  // namespace qn
