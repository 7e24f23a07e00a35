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
// window. Each reader takes each record once, by one of three rules, the most exact the platform allows:
// - exact: the event carries the time the synthesizer put on it (wlroots' virtual devices), and only the record
//   of that time matches. Records before it went elsewhere and are dropped.
// - nearby: the compositor or server stamps the event with a clock we know when it takes it from us (KWin's fake
//   input: the wall clock; a local X server: the steady clock), so a record matches an event stamped at most
//   NEAR_MS after the record was sent.
// - by order: nothing in the event tells (X11 core keys, a shortcut's key over D-Bus), so the oldest record of
//   that key or button within KEEP matches.
// A record the reader never meets (the pointer was over another window) is forgotten after KEEP, and a record
// taken drops the older ones of the same key or button, pressed or released, which can no longer come: so no
// leftover record waits to take a person's later event.
class OwnInputLog {
public:
    using Clock = CoarseClock;
    enum class Reader : std::uint8_t { listener, window };
    enum class Kind : std::uint8_t { button, key };
    // Far longer than an event takes from the synthesizer to a reader, even on a loaded machine.
    static constexpr Clock::duration KEEP = std::chrono::milliseconds(500);
    // How long a record matched by its event's time (exactly or nearby) waits for its event.
    static constexpr Clock::duration EXACT_KEEP = std::chrono::seconds(10);
    // How long after our send the compositor or server may stamp the event it made of it; and how long before,
    // for a server that reads the kernel's coarse clock, which it does only where that ticks every millisecond.
    static constexpr std::uint32_t NEAR_MS = 100;
    static constexpr std::uint32_t NEAR_BEFORE_MS = 2;
    // Beyond this many unread records of one key or button, the oldest go (a reader that never looks).
    static constexpr std::size_t MOST_PENDING = 4096;

    // The steady clock in milliseconds, wrapped to 32 bits: the time of a device's input event.
    static std::uint32_t now_ms();
    // The wall clock in milliseconds, wrapped to 32 bits: the time KWin puts on a fake input event.
    static std::uint32_t wall_ms();
    // A time for the synthesizer to put on an event: now_ms() half the 32-bit range away. Devices stamp their
    // events with the steady clock, so a person's event never carries one of these.
    static std::uint32_t stamp_now() { return now_ms() + STAMP_SHIFT; }
    static constexpr std::uint32_t STAMP_SHIFT = 0x80000000U;

    // Synthesizer, before the event is sent, so no reader can meet the event before its record. `time` is the
    // stamp put on the event, or the time of the send. Buttons are kept for the window only: the key listener
    // hears none.
    void note(Kind kind, std::uint32_t code, bool down, Clock::time_point sent = Clock::now(),
              std::uint32_t time = now_ms());
    // Reader, by order: true when the event matches one of ours that this reader has not yet taken.
    bool take(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now = Clock::now());
    // Reader, exact: true when one of ours carried the event's `time`.
    bool take_exact(Reader reader, Kind kind, std::uint32_t code, bool down, std::uint32_t time,
                    Clock::time_point now = Clock::now());
    // Reader, nearby: true when one of ours was sent at most NEAR_MS before the event's `time` (or NEAR_BEFORE_MS
    // after).
    // `near_ms` in place of NEAR_MS: for a reader that forgets what went elsewhere by other means (forget_before).
    bool take_near(Reader reader, Kind kind, std::uint32_t code, bool down, std::uint32_t time,
                   Clock::time_point now = Clock::now(), std::uint32_t near_ms = NEAR_MS);
    // Reader: ours of `kind` sent before `time` (a time of the event's clock) will never reach this reader; they
    // are forgotten, so they cannot take a person's later event.
    void forget_before(Reader reader, Kind kind, std::uint32_t time);

private:
    struct Record {
        Clock::time_point sent;
        std::uint64_t order = 0;
        std::uint32_t time = 0;
    };
    using Queue = std::deque<Record>;
    using Queues = std::unordered_map<std::uint32_t, Queue>;

    static std::uint32_t slot(Kind kind, std::uint32_t code, bool down) {
        return (static_cast<std::uint32_t>(kind) << 31) | ((code & 0x3FFFFFFF) << 1) | (down ? 1U : 0U);
    }
    // Takes the first record of the slot that `matches`, after dropping the stale ones; and the records before it
    // in this slot and the other state's.
    template <typename Matches>
    bool take_first(Reader reader, Kind kind, std::uint32_t code, bool down, Clock::time_point now,
                    Clock::duration keep, Matches matches);

    std::mutex mutex_;
    std::uint64_t next_order_ = 0;
    std::array<Queues, 2> pending_;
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
    // The event's time as the compositor handed it on.
    std::uint32_t time = 0;
    // It lands where a click of ours would stop the run (STOPP, a mode, the language): where the platform cannot
    // tell exactly, such an event is a person's.
    bool doubt_is_persons = false;
};
inline constexpr std::string_view TOOLKIT_INPUT = "qn_toolkit_input";

// Tells the program's own input among toolkit events by the log alone, where the system marks injected input
// neither as ours nor by device (a Wayland client sees a virtual pointer's click as any other), by the most exact
// rule the synthesizer's protocol allows (OwnInputLog).
class ToolkitOwnInputFilter : public OwnInputFilter {
public:
    enum class Match : std::uint8_t { by_order, nearby, exact };
    // The code the synthesizer notes for each MouseButton, by its value (left, right, middle).
    using ButtonCodes = std::array<std::uint32_t, 3>;
    ToolkitOwnInputFilter(std::shared_ptr<OwnInputLog> own_input, ButtonCodes button_codes,
                          Match match = Match::by_order)
        : own_input_(std::move(own_input)), button_codes_(button_codes), match_(match) {}
    bool is_own(std::string_view event_type, void* message) override;

private:
    std::shared_ptr<OwnInputLog> own_input_;
    ButtonCodes button_codes_;
    Match match_;
    bool last_press_own_ = false;
    std::set<std::uint32_t> own_keys_down_;  // keys whose last press was ours, until their release
};

}  // namespace qn
