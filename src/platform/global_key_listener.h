#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace qn {

// One key press anywhere in the system.
struct GlobalKeyEvent {
    enum class Kind { character, special };
    Kind kind = Kind::special;
    std::string character;  // UTF-8, one character as the layout types it; may be empty for a character key
    std::string name;       // lower-case name from the shared key-name table, for a special key
};

class GlobalKeyListener {
public:
    using Callback = std::function<void(const GlobalKeyEvent&)>;
    // Called at most once, on the listener's thread, when that thread ends by itself (the connection to the
    // display is lost, the keymap cannot be read, the hook goes away); never after stop_listening().
    using LostCallback = std::function<void(const std::string& reason)>;

    virtual ~GlobalKeyListener() = default;

    // Starts the listener's own thread, which calls `callback` once for every key press (not for auto-repeat),
    // and `on_lost` (may be empty) if the thread ends before stop_listening(). `callback` may also run on the
    // thread that calls between_steps().
    // Throws PlatformError when the system offers no way to listen.
    virtual void start_listening(Callback callback, LostCallback on_lost) = 0;
    // Ends the thread and joins it. Safe to call more than once and when never started.
    virtual void stop_listening() = 0;
    // UI thread. The keys that the program acts on now, as lower-case key texts: where the platform lets it, a
    // person's press of one of them (and its release) goes to the program alone and no longer also to the focused
    // program. Empty: every key passes. The program's own input is never taken.
    virtual void take_keys(const std::vector<std::string>& key_texts) { (void)key_texts; }
    // Of the keys handed to take_keys(), those that another program holds already, so they stay merely heard:
    // such a key still acts, but reaches the focused program too.
    using NotTakenCallback = std::function<void(const std::vector<std::string>& key_texts)>;
    // Before start_listening(). `callback` runs on the listener's thread with the whole set each time it changes
    // (empty once all are taken again); never after stop_listening().
    virtual void on_keys_not_taken(const NotTakenCallback& callback) { (void)callback; }
    // True where no program may hear the keys itself (Wayland): the desktop's own shortcuts run
    // `quarnello-neon --key NAME`, so the user must bind the keys there.
    virtual bool keys_from_desktop_shortcuts() const { return false; }
    // The worker's call after each of its steps, from that one thread and outside its locks: `now` is when the
    // step began, `until_next` the time to its next step (duration::max() when none is planned). A listener that
    // hears the program's own keys may read them here while the steps come fast rather than wake for every one.
    virtual void between_steps(std::chrono::steady_clock::time_point now,
                               std::chrono::steady_clock::duration until_next) {
        (void)now;
        (void)until_next;
    }
};

}  // namespace qn
