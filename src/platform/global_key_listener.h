#pragma once

#include <functional>
#include <string>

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

    virtual ~GlobalKeyListener() = default;

    // Starts the listener's own thread, which calls `callback` once for every key press (not for auto-repeat).
    // Throws PlatformError when the system offers no way to listen.
    virtual void start_listening(Callback callback) = 0;
    // Ends the thread and joins it. Safe to call more than once and when never started.
    virtual void stop_listening() = 0;
};

}  // namespace qn
