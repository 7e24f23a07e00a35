#pragma once

#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn {

// One Xlib connection of our own. Xlib's default handlers end the process on a protocol error or a lost
// server; on our connections an error is recorded instead and a lost server marks the connection dead,
// so the backend can report it and the program goes on.
class X11Connection {
public:
    // Throws PlatformError with a text for the user when the display cannot be opened.
    explicit X11Connection(const char* display_name = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    Display* display() const { return display_; }
    bool dead() const { return dead_.load(std::memory_order_relaxed); }
    // The last X error code on this connection since the previous call (0 for none); call after XSync.
    int take_error();

    // Called from the global handlers.
    void on_error(int code) { error_.store(code, std::memory_order_relaxed); }
    void on_dead() { dead_.store(true, std::memory_order_relaxed); }

private:
    Display* display_ = nullptr;
    std::atomic<bool> dead_{false};
    std::atomic<int> error_{0};
};

// The XTEST slave devices, through which every client's injected input arrives: the program's and xdotool's alike.
std::vector<int> xtest_device_ids(Display* display);

// The text for the user when no X display can be opened.
std::string display_unavailable_message(const char* display_name);

// The keyboard as xkbcommon sees it, kept in step with the server through XKB events on one connection.
class X11Keyboard {
public:
    // Loads the core keyboard's keymap and state and selects the XKB events that change them.
    // Throws PlatformError when the server has no usable XKB.
    explicit X11Keyboard(Display* display);
    ~X11Keyboard();
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Feeds one event; returns true when it was an XKB event (the keymap or state may have changed). The second
    // form is for a connection whose events are read through xcb.
    bool handle_event(const XEvent& event);
    bool handle_event(const xcb_generic_event_t& event);
    // Reloads keymap and state from the server (a round trip); after a mapping change.
    void reload();

    xkb_keymap* keymap() const { return keymap_; }
    xkb_state* state() const { return state_; }
    // Bumped at every reload, so users can rebuild what they derive from the keymap.
    unsigned generation() const { return generation_; }

private:
    struct KeyboardState {
        xkb_mod_mask_t base_mods, latched_mods, locked_mods;
        int base_group, latched_group, locked_group;
    };
    void apply(int xkb_type, const KeyboardState& state);

    Display* display_;
    int event_base_ = 0;
    std::int32_t device_id_ = -1;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    unsigned generation_ = 0;
};

}  // namespace qn
