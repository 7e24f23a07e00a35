#pragma once

#include <cstdint>
#include <string>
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
    // after the synthesizer's devices exist: on some compositors the seat has a keyboard only from then on.
    void load_keymap();
    xkb_keymap* keymap() const { return keymap_; }
    // Throws InputError when the layout has no key for `keysym` or the connection is gone.
    XkbStroke stroke_for_keysym(std::uint32_t keysym) const;

    bool alive() const;
    // Throws InputError when the connection is gone.
    void check_alive() const;
    // Sends what is queued and reads what the compositor sent us; throws InputError when the connection is gone.
    void flush();
    // False when the connection broke meanwhile (the compositor refused a request).
    bool roundtrip();

private:
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    XkbKeyIndex index_;
};

}  // namespace qn
