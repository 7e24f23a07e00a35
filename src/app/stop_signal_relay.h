#pragma once

#include <cstdint>
#include <memory>

class QSocketNotifier;

namespace qn {

class ActionEngine;

// A stopped program cannot release what it holds, and the X server repeats a held key into the focused window
// meanwhile. So a terminal stop (SIGTSTP, SIGTTIN, SIGTTOU) lets go of what a holder mode holds before the process
// stops, and the hold goes on when it continues. A SIGSTOP cannot be caught: then the guardian lets go while the
// program is stopped, and on SIGCONT the program, told so by its record, takes the hold up again.
// Elsewhere than on Linux it does nothing.
class StopSignalRelay {
public:
    explicit StopSignalRelay(ActionEngine& engine);
    ~StopSignalRelay();
    StopSignalRelay(const StopSignalRelay&) = delete;
    StopSignalRelay& operator=(const StopSignalRelay&) = delete;

private:
    void on_signal(int signal_number);

    ActionEngine& engine_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::uint32_t guardian_releases_seen_ = 0;
};

}  // namespace qn
