#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/coarse_clock.h"

namespace qn {

// What the synthesizer has just sent, for the readers that must not act on it: the global key listener and the
// window. Where the system marks injected input with no owner (X11: the program and xdotool both inject through
// the XTEST devices), a reader asks here whether an injected event it sees is one of ours. Each reader takes
// each record once. A record that a reader never meets (the pointer was over another window) is forgotten after
// KEEP, so a person's own injected input later on still counts.
class OwnInputLog {
public:
    using Clock = CoarseClock;
    enum class Reader : std::uint8_t { listener, window };
    enum class Kind : std::uint8_t { button, key };
    // Far longer than an event takes from the synthesizer to a reader, even on a loaded machine.
    static constexpr Clock::duration KEEP = std::chrono::milliseconds(500);
    // Beyond this many unread records of one key or button, the oldest go (a reader that never looks).
    static constexpr std::size_t MOST_PENDING = 4096;

    // Synthesizer, before the event is sent, so no reader can meet the event before its record. Buttons are
    // kept for the window only: the key listener hears none.
    void note(Kind kind, std::uint32_t code, bool down, Clock::time_point sent = Clock::now());
    // Reader: true when the event matches one of ours that this reader has not yet taken.
    bool take(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now = Clock::now());

private:
    static std::uint32_t slot(Kind kind, std::uint32_t code, bool down) {
        return (static_cast<std::uint32_t>(kind) << 31) | ((code & 0x3FFFFFFF) << 1) | (down ? 1U : 0U);
    }

    std::mutex mutex_;
    std::array<std::unordered_map<std::uint32_t, std::deque<Clock::time_point>>, 2> pending_;
};

// Tells the window's native events that are the program's own input, so the window drops them before any widget
// sees them. `event_type` and `message` are what the toolkit hands its native event filters.
class OwnInputFilter {
public:
    virtual ~OwnInputFilter() = default;
    virtual bool is_own(std::string_view event_type, void* message) = 0;
};

// An input event as the toolkit has decoded it, for platforms whose native events never reach the toolkit's
// native event filters (Qt on Wayland). Its event type is TOOLKIT_INPUT.
struct ToolkitInput {
    OwnInputLog::Kind kind = OwnInputLog::Kind::button;
    // A MouseButton's value, or the XKB keycode of a key (what the toolkit calls its scan code).
    std::uint32_t code = 0;
    bool down = false;
    // The toolkit made it from an event before it: a double click from its press, or a held key's client-side
    // repeat. It has no record of its own and belongs to whoever made the event it came from.
    bool echo = false;
};
inline constexpr std::string_view TOOLKIT_INPUT = "qn_toolkit_input";

// Tells the program's own input among toolkit events by the log alone, where the system marks injected input
// neither as ours nor by device (a Wayland client sees a virtual pointer's click as any other): by kind, button
// or key and order, within the log's KEEP. So a person's click within KEEP of one of ours that went to another
// window may pass for ours.
class ToolkitOwnInputFilter : public OwnInputFilter {
public:
    // The code the synthesizer notes for each MouseButton, by its value (left, right, middle).
    using ButtonCodes = std::array<std::uint32_t, 3>;
    ToolkitOwnInputFilter(std::shared_ptr<OwnInputLog> own_input, ButtonCodes button_codes)
        : own_input_(std::move(own_input)), button_codes_(button_codes) {}
    bool is_own(std::string_view event_type, void* message) override;

private:
    std::shared_ptr<OwnInputLog> own_input_;
    ButtonCodes button_codes_;
    bool last_press_own_ = false;
    std::set<std::uint32_t> own_keys_down_;  // keys whose last press was ours, until their release
};

}  // namespace qn
