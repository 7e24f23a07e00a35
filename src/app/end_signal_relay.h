#pragma once

#include <memory>

class QSocketNotifier;
class QWidget;

namespace qn {

// The X server keeps a synthesized button or key down after the client that pressed it is gone, so a signal
// that ends the program (SIGINT, SIGTERM, SIGHUP) first closes the window, which lets go of what a holder mode
// holds. Then the signal ends the program as it would have without this: no banner, no log, the usual exit
// status for the signal. Elsewhere than on Linux it does nothing.
class EndSignalRelay {
public:
    explicit EndSignalRelay(QWidget& window);
    ~EndSignalRelay();
    EndSignalRelay(const EndSignalRelay&) = delete;
    EndSignalRelay& operator=(const EndSignalRelay&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

// The signal handler: hands the signal number to the event loop. It leaves errno as it found it, since it may
// interrupt any code between a failing call and the look at errno.
extern "C" void forward_end_signal(int signal_number);

}  // namespace qn
