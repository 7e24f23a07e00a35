#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/global_key_listener.h"

namespace qn {

// A listener that hears nothing by itself: the test makes key presses with emit(). Like a real listener,
// stop_listening() returns only once no callback runs any more, and no callback runs after it.
class FakeKeyListener : public GlobalKeyListener {
public:
    void start_listening(Callback callback, LostCallback on_lost) override;
    void stop_listening() override;
    bool keys_from_desktop_shortcuts() const override { return desktop_shortcuts; }
    void take_keys(const std::vector<std::string>& key_texts) override;
    // What take_keys() was told last.
    std::vector<std::string> taken_keys() const;
    void on_keys_not_taken(const NotTakenCallback& callback) override;
    // Says, as the listener's thread would, that another program holds `key_texts`; false when not listening.
    bool report_not_taken(const std::vector<std::string>& key_texts);
    void between_steps(std::chrono::steady_clock::time_point now,
                       std::chrono::steady_clock::duration until_next) override;

    // Calls the callback on the caller's thread, as the listener's own thread would; false when not listening.
    bool emit(const GlobalKeyEvent& event);
    bool emit_special(std::string name);
    bool emit_character(std::string character);
    // Ends the listening as a lost connection does: calls the lost callback on the caller's thread and hears
    // nothing more. False when not listening.
    bool lose(const std::string& reason);

    bool listening() const;
    std::size_t start_count() const;
    std::size_t stop_count() const;
    // What between_steps() was told, in order.
    std::vector<std::chrono::steady_clock::duration> steps_told() const;

    // The next start_listening() throws PlatformError with `reason`, as a backend does when it cannot listen.
    void fail_next_start(std::string reason);

    // What keys_from_desktop_shortcuts() says; set before the window is made.
    bool desktop_shortcuts = false;

private:
    // Runs the callback that `member` holds, as the listener's thread would: never once stop_listening() is done.
    template <typename F, typename... Args>
    bool call_while_listening(F FakeKeyListener::*member, const Args&... args) {
        std::lock_guard callback_lock(callback_mutex_);
        F callback;
        {
            std::lock_guard lock(mutex_);
            if (!listening_) return false;
            callback = this->*member;
        }
        if (callback) callback(args...);
        return true;
    }

    mutable std::mutex mutex_;
    // Held while the callback runs, so stop_listening() waits for a callback in progress.
    std::mutex callback_mutex_;
    Callback callback_;
    LostCallback on_lost_;
    NotTakenCallback on_not_taken_;
    bool listening_ = false;
    std::size_t start_count_ = 0;
    std::size_t stop_count_ = 0;
    std::optional<std::string> start_failure_;
    std::vector<std::chrono::steady_clock::duration> steps_told_;
    std::vector<std::string> taken_keys_;
};

}  // namespace qn
