#pragma once

#include <chrono>

namespace qn {

// The worker's pace as a listener sees it between the steps, kept on the worker's thread alone (no lock). A
// listener that reads the program's own keys between fast steps asks it whether to look in now: at a step of
// 0.1 ms, looking at every step would cost more than the steps.
class WorkerPace {
public:
    using Clock = std::chrono::steady_clock;

    // Steps this close together are fast: waking a thread for each of their keys would cost as much as the steps.
    static constexpr auto FAST_WITHIN = std::chrono::milliseconds(5);
    // While the steps are fast, a look at most this often: a person's key is heard at most this much (and one
    // step) later.
    static constexpr auto LOOK_EVERY = std::chrono::milliseconds(2);

    // After a step that began at `now` with the next one `until_next` away: true when the worker looks in now,
    // that is when the steps turn fast or slow, and while they stay fast every LOOK_EVERY. Slow steps that stay
    // slow never look, so an idle or slow worker costs nothing.
    bool look_now(Clock::time_point now, Clock::duration until_next) {
        const bool fast = until_next <= FAST_WITHIN;
        if (fast == fast_ && (!fast || now - looked_at_ < LOOK_EVERY)) return false;
        fast_ = fast;
        looked_at_ = now;
        return true;
    }
    // As of the last look.
    bool fast() const { return fast_; }

private:
    bool fast_ = false;
    Clock::time_point looked_at_{};
};

}  // namespace qn
