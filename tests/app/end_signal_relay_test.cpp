#include "app/end_signal_relay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace qn {
namespace {

// A handler may run between any failing call and the caller's look at errno. With no relay open its write
// fails too, as a write in a handler can, and must still leave errno alone.
TEST(EndSignalRelay, HandlerLeavesErrnoAsItFoundIt) {
    for (int before : {0, EDOM, EINTR}) {
        errno = before;
        forward_end_signal(SIGTERM);
        EXPECT_EQ(errno, before);
    }
}

}  // namespace
}  // namespace qn
