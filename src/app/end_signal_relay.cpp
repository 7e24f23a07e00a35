/*
 * Turns an end signal into an ordinary event: the handler writes the signal number into a pipe,
 * and a socket notifier on the other end closes the window from the event loop, where Qt calls are
 * allowed. The signal is then raised again with its default action. The pipe is shared by the
 * whole process, so one relay at a time can exist.
 */
#include "app/end_signal_relay.h"

#include <QSocketNotifier>
#include <QWidget>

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

int end_signal_pipe[2] = {-1, -1};
constexpr std::array<int, 3> SIGNALS{SIGINT, SIGTERM, SIGHUP};

}  // namespace

extern "C" void forward_end_signal(int signal_number) {
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    // The pipe does not block: when it is full, this byte is dropped instead of stalling the
    // handler, and earlier ones still wait to be read.
    [[maybe_unused]] ssize_t written = write(end_signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

EndSignalRelay::EndSignalRelay(QWidget& window) {
    if (pipe2(end_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // then the signals keep their default action
    }
    notifier_ = std::make_unique<QSocketNotifier>(end_signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&window] {
        unsigned char signal_number = 0;
        if (read(end_signal_pipe[0], &signal_number, 1) != 1) {
            return;
        }
        window.close();
        // Without the default action back in place, the raise would only put another byte into the
        // pipe.
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    });
    for (int signal_number : SIGNALS) {
        struct sigaction action {};
        action.sa_handler = forward_end_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        sigaction(signal_number, nullptr, &previous);
        // A signal the caller chose to ignore (nohup, a background job) stays ignored.
        if (previous.sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
}

EndSignalRelay::~EndSignalRelay() {
    if (!notifier_) {
        return;
    }
    for (int signal_number : SIGNALS) {
        struct sigaction current {};
        sigaction(signal_number, nullptr, &current);
        // A signal left ignored, or given another handler since, is not touched.
        if (current.sa_handler == forward_end_signal) {
            std::signal(signal_number, SIG_DFL);
        }
    }
    // The order matters: the handlers are gone before the pipe they write to closes, and the
    // notifier before the descriptor it watches.
    notifier_.reset();
    close(end_signal_pipe[0]);
    close(end_signal_pipe[1]);
    end_signal_pipe[0] = end_signal_pipe[1] = -1;
}
#else
extern "C" void forward_end_signal(int) {}
EndSignalRelay::EndSignalRelay(QWidget&) {}
EndSignalRelay::~EndSignalRelay() = default;
#endif

}  // namespace qn
