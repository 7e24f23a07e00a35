#include "app/program.h"

#include <QApplication>
#include <QWidget>
#include <string>

#include "app/crash_log.h"
#include "platform/platform_error.h"
#include "ui/theme.h"

#if defined(QN_HAVE_X11)
#include <X11/Xlib.h>

#include <QGuiApplication>

#include "platform/x11/x11_toolkit_events.h"
#endif
#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>
#endif

namespace qn {
namespace {

#if defined(__linux__)
int end_signal_pipe[2] = {-1, -1};

extern "C" void forward_end_signal(int signal_number) {
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] ssize_t written = write(end_signal_pipe[1], &byte, 1);
}

// The X server keeps a synthesized button or key down after the client that pressed it is gone, so a signal
// that ends the program first closes the window, which lets go of what a holder mode holds. Then the signal
// ends the program as it would have without this: no banner, no log, the usual exit status for the signal.
class EndSignalRelay {
public:
    explicit EndSignalRelay(QWidget& window) {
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
    ~EndSignalRelay() {
        if (!notifier_) {
            return;
        }
        for (int signal_number : SIGNALS) {
            struct sigaction current {};
            sigaction(signal_number, nullptr, &current);
            if (current.sa_handler == forward_end_signal) {
                std::signal(signal_number, SIG_DFL);
            }
        }
        notifier_.reset();
        close(end_signal_pipe[0]);
        close(end_signal_pipe[1]);
    }
    EndSignalRelay(const EndSignalRelay&) = delete;
    EndSignalRelay& operator=(const EndSignalRelay&) = delete;

private:
    static constexpr std::array<int, 3> SIGNALS{SIGINT, SIGTERM, SIGHUP};
    std::unique_ptr<QSocketNotifier> notifier_;
};
#else
class EndSignalRelay {
public:
    explicit EndSignalRelay(QWidget&) {}
};
#endif

#if defined(_WIN32)
// A window program has no console; started from one (cmd, PowerShell), it writes the crash banner there.
void attach_parent_console() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}
#else
void attach_parent_console() {}
#endif

}  // namespace

void require_display() {
#if defined(QN_HAVE_X11)
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = XDisplayName(nullptr);
        const std::string named = name != nullptr ? name : "";
        throw PlatformError(
            (named.empty() ? std::string("no X display is set") : "cannot open the X display \"" + named + "\"") +
            ": Quarnello NEON needs a running X server");
    }
    XCloseDisplay(display);
#endif
}

int run_program(const WindowFactory& make_window) {
    attach_parent_console();
    // Qt aborts the process when it cannot open a display, so that failure would never reach the crash log;
    // trying the display first turns it into an ordinary one.
    GuardResult display = run_guarded(require_display);
    if (display != GuardResult::completed) {
        return exit_status(display);
    }

    // The program takes no command line; Qt would otherwise read its own options from it.
    int argc = 1;
    char name[] = "quarnello-neon";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
#if defined(QN_HAVE_X11)
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        limit_toolkit_xkb_state_events(x11->connection());
    }
#endif
    apply_dark_appearance();

    return exit_status(run_guarded([&] {
        // Destroyed on every way out of here, before the handler writes anything: the window's engine releases
        // what a holder mode holds and ends its threads.
        std::unique_ptr<QWidget> window = make_window();
        EndSignalRelay end_signals(*window);
        window->show();
        QApplication::exec();
    }));
}

}  // namespace qn
