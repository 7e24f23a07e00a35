// Prints every key and button event that reaches the X server, one line each:
//   <CLOCK_MONOTONIC ns> <key_press|key_release|button_press|button_release> <keycode or button>
// "ready" goes to standard error once the events are selected. Ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <exception>

#include "xi_recorder.h"

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the recorder's thread exists, so only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        qn::XiRecorder recorder(std::nullopt, [](const qn::XiRecord& r) {
            std::printf("%lld %s %u\n", static_cast<long long>(r.monotonic_ns), qn::xi_record_type_name(r.type),
                        r.detail);
            std::fflush(stdout);
        });
        std::fprintf(stderr, "ready\n");
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
