#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_key_listener.h"
#include "platform/held_input.h"
#include "platform/own_input.h"
#include "platform/worker_pace.h"

namespace qn {

// Hears every key press on the X display through XInput2 raw events, on a connection and a thread of its own.
class X11KeyListener : public GlobalKeyListener {
public:
    // Without a name: the display that DISPLAY names. Key events that `own_input` holds as the program's own
    // are passed over without a word. A person's key is read without the modifiers that `held` (what the
    // program's synthesizer holds down) sets: a stop key 1 stays 1 while a Key Holder holds Shift.
    explicit X11KeyListener(std::optional<std::string> display_name = std::nullopt,
                            std::shared_ptr<OwnInputLog> own_input = nullptr,
                            std::shared_ptr<HeldInput> held = nullptr);
    ~X11KeyListener() override;
    X11KeyListener(const X11KeyListener&) = delete;
    X11KeyListener& operator=(const X11KeyListener&) = delete;

    // Opens the connection before it returns, so a display that cannot be used throws PlatformError here.
    // Starting again while running restarts with the new callback.
    void start_listening(Callback callback, LostCallback on_lost) override;
    void stop_listening() override;
    // Grabs the keys that act from every other client, with any modifiers and locks; a key that another client has
    // grabbed already stays merely heard. Regrabbed when the keymap or the layout changes.
    void take_keys(const std::vector<std::string>& key_texts) override;
    void on_keys_not_taken(const NotTakenCallback& callback) override;
    // While the steps are fast (WorkerPace) and the thread's last read found only our own keys, the worker reads
    // here and the thread sleeps, instead of waking for each of those keys.
    void between_steps(std::chrono::steady_clock::time_point now,
                       std::chrono::steady_clock::duration until_next) override;

    struct Session;
    // The keys to take, handed from the UI thread to the listener's thread.
    struct TakenKeys {
        std::mutex mutex;
        std::vector<std::string> texts;
        std::atomic<bool> changed{true};
        // Under `mutex`: how many times the texts were handed over, and up to which the grabs are in place.
        std::uint64_t asked = 0;
        std::uint64_t grabbed = 0;
        std::condition_variable done;
    };
    // Waits until the keys last handed to take_keys() have been grabbed (or refused) on the server; false after
    // `timeout`. For tests and benchmarks, which press a key only once it is taken.
    bool wait_until_taken(std::chrono::milliseconds timeout);

private:
    std::optional<std::string> display_name_;
    std::shared_ptr<OwnInputLog> own_input_;
    std::shared_ptr<HeldInput> held_;
    std::shared_ptr<TakenKeys> taken_ = std::make_shared<TakenKeys>();
    NotTakenCallback on_not_taken_;
    std::mutex session_mutex_;  // guards session_ against a start or stop while the worker reads
    std::shared_ptr<Session> session_;
    WorkerPace pace_;  // the worker's own, kept without a lock
    std::thread thread_;
};

}  // namespace qn
