#include "platform/wayland/wayland_input_synthesizer.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

#include "platform/platform_error.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qn {
namespace {

std::uint32_t linux_button(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return BTN_LEFT;
        case MouseButton::middle:
            return BTN_MIDDLE;
        case MouseButton::right:
            return BTN_RIGHT;
    }
    return BTN_LEFT;
}

std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// An evdev key code is the XKB keycode less 8.
constexpr std::uint32_t EVDEV_OFFSET = 8;

using Globals = WaylandInputSynthesizer::Globals;

void keyboard_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* globals = static_cast<Globals*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            globals->keymap_text.assign(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
            munmap(map, size);
        }
    }
    close(fd);
}
void keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyboard_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void keyboard_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) {}
void keyboard_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener KEYBOARD_LISTENER = {keyboard_keymap, keyboard_enter,     keyboard_leave,
                                                keyboard_key,    keyboard_modifiers, keyboard_repeat_info};

void registry_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* globals = static_cast<Globals*>(data);
    const std::string_view id(interface);
    if (id == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, name, &wl_seat_interface, std::min<std::uint32_t>(version, 5)));
    } else if (id == zwlr_virtual_pointer_manager_v1_interface.name) {
        globals->pointer_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    } else if (id == zwp_virtual_keyboard_manager_v1_interface.name) {
        globals->keyboard_manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}
void registry_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener REGISTRY_LISTENER = {registry_global, registry_global_remove};

void seat_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* globals = static_cast<Globals*>(data);
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || !globals->keymap_text.empty()) return;
    // Only for the keymap: the next round trip brings it, and the keyboard is let go right after.
    if (globals->seat_keyboard != nullptr) return;
    globals->seat_keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(globals->seat_keyboard, &KEYBOARD_LISTENER, globals);
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT_LISTENER = {seat_capabilities, seat_name};

}  // namespace

WaylandInputSynthesizer::WaylandInputSynthesizer(const char* display_name, std::shared_ptr<OwnInputLog> own_input)
    : own_input_(std::move(own_input)), display_(wl_display_connect(display_name)) {
    if (display_ == nullptr) {
        throw PlatformError("Cannot connect to the Wayland compositor (WAYLAND_DISPLAY).");
    }
    try {
        set_up();
    } catch (...) {
        tear_down();
        throw;
    }
}

void WaylandInputSynthesizer::set_up() {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, &globals_);
    wl_display_roundtrip(display_);
    if (globals_.pointer_manager == nullptr || globals_.keyboard_manager == nullptr || globals_.seat == nullptr) {
        const bool none = globals_.pointer_manager == nullptr && globals_.keyboard_manager == nullptr;
        throw PlatformError(
            std::string(none ? "This desktop's compositor lets no program send clicks or key presses"
                             : "This desktop's compositor offers only part of what Quarnello NEON needs to send "
                               "clicks and key presses") +
            " (GNOME's Mutter is one such). Log in to an X11 session (\"GNOME on Xorg\") or use a desktop that "
            "supports virtual input: sway, Hyprland, river, labwc, Wayfire or another wlroots-based one.");
    }
    // The seat's keyboard hands over its keymap: the user's layout, which our keyboard then uses too.
    wl_seat_add_listener(globals_.seat, &SEAT_LISTENER, &globals_);
    wl_display_roundtrip(display_);
    wl_display_roundtrip(display_);
    if (globals_.seat_keyboard != nullptr) {
        if (wl_keyboard_get_version(globals_.seat_keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
            wl_keyboard_release(globals_.seat_keyboard);
        } else {
            wl_keyboard_destroy(globals_.seat_keyboard);
        }
        globals_.seat_keyboard = nullptr;
    }

    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!globals_.keymap_text.empty()) {
        keymap_ = xkb_keymap_new_from_string(xkb_, globals_.keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    // A seat without a keyboard (yet): the layout the XKB_DEFAULT_* variables name, else the system default.
    if (keymap_ == nullptr) keymap_ = xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ == nullptr) throw PlatformError("No keyboard layout could be compiled for the virtual keyboard.");
    state_ = xkb_state_new(keymap_);
    index_ = index_keymap(keymap_, 0, xkb_keymap_max_keycode(keymap_));

    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals_.pointer_manager, globals_.seat);
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals_.keyboard_manager, globals_.seat);
    upload_keymap();
    if (wl_display_roundtrip(display_) < 0) {
        throw PlatformError("The Wayland compositor refused Quarnello NEON's virtual pointer or keyboard.");
    }
}

WaylandInputSynthesizer::~WaylandInputSynthesizer() {
    {
        std::lock_guard lock(mutex_);
        if (wl_display_get_error(display_) == 0) {
            release_held();
            wl_display_roundtrip(display_);
        }
    }
    tear_down();
}

void WaylandInputSynthesizer::tear_down() {
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (globals_.seat_keyboard) wl_keyboard_destroy(globals_.seat_keyboard);
    if (globals_.pointer_manager) zwlr_virtual_pointer_manager_v1_destroy(globals_.pointer_manager);
    // The keyboard manager has no destroy request; only our side of it goes.
    if (globals_.keyboard_manager) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals_.keyboard_manager));
    if (globals_.seat) wl_seat_destroy(globals_.seat);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
}

void WaylandInputSynthesizer::upload_keymap() {
    char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) throw PlatformError("The keyboard layout could not be written out.");
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("quarnello-neon-keymap", MFD_CLOEXEC);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < size;) {
        const ssize_t n = write(fd, text + done, size - done);
        written = n > 0;
        done += written ? static_cast<std::size_t>(n) : 0;
    }
    std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon hands the text out from malloc
    if (!written) {
        if (fd >= 0) close(fd);
        throw PlatformError("The keyboard layout could not be handed to the compositor.");
    }
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<std::uint32_t>(size));
    close(fd);
}

void WaylandInputSynthesizer::check_alive() const {
    if (wl_display_get_error(display_) != 0) throw InputError("The connection to the Wayland compositor is gone.");
}

void WaylandInputSynthesizer::flush() {
    // Events for us (the registry's, the seat's) are read now and then, so the compositor's queue to us never
    // fills up, which would end the connection.
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0) {
        wl_display_read_events(display_);
    } else {
        wl_display_cancel_read(display_);
    }
    wl_display_dispatch_pending(display_);
    while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
        pollfd writable{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&writable, 1, 1000) <= 0) break;
    }
    check_alive();
}

void WaylandInputSynthesizer::send_key(std::uint32_t keycode, bool down) {
    if (own_input_) own_input_->note(OwnInputLog::Kind::key, keycode, down);
    zwp_virtual_keyboard_v1_key(keyboard_, now_ms(), keycode - EVDEV_OFFSET,
                                down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    const std::uint32_t mods[4] = {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                   xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                   xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
    if (std::memcmp(mods, sent_mods_, sizeof mods) != 0) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mods[0], mods[1], mods[2], mods[3]);
        std::memcpy(sent_mods_, mods, sizeof mods);
    }
}

void WaylandInputSynthesizer::send_button(MouseButton button, bool down) {
    const std::uint32_t code = linux_button(button);
    if (own_input_) own_input_->note(OwnInputLog::Kind::button, code, down);
    zwlr_virtual_pointer_v1_button(pointer_, now_ms(), code,
                                   down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
}

std::optional<std::uint32_t> WaylandInputSynthesizer::keycode_of(std::string_view key_text) const {
    try {
        auto it = index_.strokes.find(keysym_for_key_text(key_text));
        if (it != index_.strokes.end()) return it->second.keycode;
    } catch (const InputError&) {
        // a key text with no keysym: no key of ours types it
    }
    return std::nullopt;
}

XkbStroke WaylandInputSynthesizer::stroke_for_keysym(std::uint32_t keysym) {
    check_alive();
    auto it = index_.strokes.find(keysym);
    if (it == index_.strokes.end()) {
        char name[64] = {};
        xkb_keysym_get_name(keysym, name, sizeof name);
        throw InputError(std::string("The keyboard layout has no key for \"") + name + "\".");
    }
    return it->second;
}

}  // namespace qn
