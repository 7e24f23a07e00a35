/*
 * Turns stop and continue signals into calls on the engine, made from the Qt event loop instead of
 * from a signal handler. The handler writes the signal's number into a pipe, a socket notifier
 * wakes the loop, and the relay reads the bytes back and acts on each. Pipe and handlers are
 * process-wide, so only one relay may exist at a time.
 */
#include "app/stop_signal_relay.h"

#include <QSocketNotifier>

#include "core/action_engine.h"
#include "platform/held_input.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#endif

namespace qn {

#if defined(__linux__)
namespace {

int stop_signal_pipe[2] = {-1, -1};
constexpr std::array<int, 3> TERMINAL_STOPS{SIGTSTP, SIGTTIN, SIGTTOU};

// Only write() is called here, as it is async-signal-safe; errno is put back because the
// interrupted code may be about to read it.
extern "C" void forward_stop_signal(int signal_number) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = write(stop_signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

void install(int signal_number) {
    struct sigaction action {};
    action.sa_handler = forward_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

bool ignored(int signal_number) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

}  // namespace

StopSignalRelay::StopSignalRelay(ActionEngine& engine)
    : engine_(engine), guardian_releases_seen_(program_held_input()->released_for_program()) {
    // Non-blocking at both ends: the read loop below ends once the pipe is empty, and a full pipe
    // cannot hang the handler.
    if (pipe2(stop_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the signals keep their default
    notifier_ = std::make_unique<QSocketNotifier>(stop_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char signal_number = 0;
        while (read(stop_signal_pipe[0], &signal_number, 1) == 1) on_signal(signal_number);
    });
    // A stop the caller chose to ignore (a shell without job control) stays ignored.
    for (int signal_number : TERMINAL_STOPS) {
        if (!ignored(signal_number)) install(signal_number);
    }
    install(SIGCONT);
}

void StopSignalRelay::on_signal(int signal_number) {
    if (signal_number == SIGCONT) {
        const std::uint32_t releases = program_held_input()->released_for_program();
        // The SIGCONT that ends a stop raised below arrives here too; an unchanged count means the
        // guardian released nothing since the last look.
        if (releases == guardian_releases_seen_) return;
        guardian_releases_seen_ = releases;
        engine_.take_up_hold();
        return;
    }
    engine_.pause_hold_while([signal_number] {
        struct sigaction ours {};
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        // With the handler still in place, raise() would only write another byte and the process
        // would not stop.
        sigaction(signal_number, &stop, &ours);
        // Stops here until SIGCONT; in an orphaned process group the kernel drops it and nothing stops.
        raise(signal_number);
        sigaction(signal_number, &ours, nullptr);
    });
}

StopSignalRelay::~StopSignalRelay() {
    // No notifier means the pipe failed and no handler was installed.
    if (!notifier_) return;
    for (int signal_number : TERMINAL_STOPS) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // Handlers go before the pipe closes, or a late signal would write to a closed or reused
        // descriptor. Ignored signals stay ignored.
        if (current.sa_handler == forward_stop_signal) std::signal(signal_number, SIG_DFL);
    }
    std::signal(SIGCONT, SIG_DFL);
    notifier_.reset();
    close(stop_signal_pipe[0]);
    close(stop_signal_pipe[1]);
    stop_signal_pipe[0] = stop_signal_pipe[1] = -1;
}
#else
StopSignalRelay::StopSignalRelay(ActionEngine& engine) : engine_(engine) {}
StopSignalRelay::~StopSignalRelay() = default;
void StopSignalRelay::on_signal(int) {}
#endif

}  // namespace qn
