#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/xkb_key_index.h"

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;

namespace qn {

// One connection to the compositor with what its registry offers, the seat, and the user's keyboard layout: what
// every Wayland synthesizer needs, whichever protocol carries its events.
class WaylandClient {
public:
    // Throws PlatformError when there is no compositor to connect to.
    explicit WaylandClient(const char* display_name = nullptr);
    ~WaylandClient();
    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;

    struct Global {
        std::uint32_t name = 0;
        std::string interface;
        std::uint32_t version = 0;
    };

    wl_display* display() const { return display_; }
    // Null when the compositor has no seat.
    wl_seat* seat() const { return seat_; }
    bool offers(const wl_interface& interface, std::uint32_t min_version = 1) const;
    // Binds the offered global of `interface` at its version, at most `max_version`; null when it is not offered.
    // The caller destroys it before this client goes.
    void* bind(const wl_interface& interface, std::uint32_t max_version);

    // Takes the seat keyboard's layout, else the one the XKB_DEFAULT_* variables name, else the system's. Once,
    // after the synthesizer's devices exist: on some compositors the seat has a keyboard only from then on. It goes
    // on listening to the seat's keyboard, so a layout the seat gets later is known (take_seat_keymap_change).
    void load_keymap();
    xkb_keymap* keymap() const { return keymap_; }
    // The seat's layout as its keymap text (written out from keymap() when the seat had none).
    const std::string& seat_keymap_text() const { return seat_text_; }
    // True once for each keymap the seat got since the last call, other than one of our own (named OWN_KEYMAP),
    // reading what the compositor sent meanwhile without waiting. The caller decides what to type with then.
    bool take_seat_keymap_change();
    // Types from now on with the keymap `text`; throws PlatformError when it does not compile.
    void use_keymap(const std::string& text);
    // The symbols' name in a keymap we hand to the compositor: a seat hands the keymap of the keyboard that typed
    // last to every client, ours too, and that one is no layout of the person's.
    static constexpr std::string_view OWN_KEYMAP = "quarnello-neon";
    // Throws InputError when the layout has no key for `keysym` or the connection is gone.
    XkbStroke stroke_for_keysym(std::uint32_t keysym) const;
    // Null when the layout has no key for `keysym`.
    const XkbStroke* find_stroke(std::uint32_t keysym) const;

    bool alive() const;
    // Throws InputError when the connection is gone.
    void check_alive() const;
    // Sends what is queued and reads what the compositor sent us; throws InputError when the connection is gone.
    void flush();
    // Reads and handles what the compositor sent us, without waiting.
    void read_events();
    // False when the connection broke meanwhile (the compositor refused a request).
    bool roundtrip();

    struct SeatKeyboard;

private:
    void set_keymap(xkb_keymap* keymap);

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    XkbKeyIndex index_;
    std::unique_ptr<SeatKeyboard> seat_keyboard_;
    std::string seat_text_;
};

}  // namespace qn
