#include "platform/wayland/wayland_client.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform_error.h"

namespace qn {
namespace {

using Globals = std::vector<WaylandClient::Global>;

void registry_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<Globals*>(data)->push_back({name, interface, version});
}
void registry_global_remove(void* data, wl_registry*, std::uint32_t name) {
    std::erase_if(*static_cast<Globals*>(data), [name](const WaylandClient::Global& g) { return g.name == name; });
}
const wl_registry_listener REGISTRY_LISTENER = {registry_global, registry_global_remove};

bool is_own_keymap(std::string_view text) {
    const std::string header = "xkb_symbols \"" + std::string(WaylandClient::OWN_KEYMAP) + "\"";
    return text.find(header) != std::string_view::npos;
}

}  // namespace

// The seat's keyboard, kept open for its keymaps: the layout at start and each one the seat gets later.
struct WaylandClient::SeatKeyboard {
    wl_keyboard* keyboard = nullptr;
    std::string text;  // the newest keymap that is not our own
    bool fresh = false;
};

namespace {

void keyboard_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* seat = static_cast<WaylandClient::SeatKeyboard*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            const std::string_view text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
            if (!is_own_keymap(text) && text != seat->text) {
                seat->text.assign(text);
                seat->fresh = true;
            }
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

void release_keyboard(wl_keyboard* keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
        wl_keyboard_release(keyboard);
    } else {
        wl_keyboard_destroy(keyboard);
    }
}

// A seat can lose its keyboard and get one again (GNOME's × ends the remote session's devices, and a headless
// seat has no other): each new keyboard brings the layout as it is then, and every later change.
void seat_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* keyboard = static_cast<WaylandClient::SeatKeyboard*>(data);
    if (keyboard == nullptr) return;
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    if (!has_keyboard && keyboard->keyboard != nullptr) {
        release_keyboard(keyboard->keyboard);
        keyboard->keyboard = nullptr;
    } else if (has_keyboard && keyboard->keyboard == nullptr) {
        keyboard->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(keyboard->keyboard, &KEYBOARD_LISTENER, keyboard);
    }
}
void seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener SEAT_LISTENER = {seat_capabilities, seat_name};

}  // namespace

WaylandClient::WaylandClient(const char* display_name) : display_(wl_display_connect(display_name)) {
    if (display_ == nullptr) {
        throw PlatformError("Cannot connect to the Wayland compositor (WAYLAND_DISPLAY).");
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &REGISTRY_LISTENER, &globals_);
    wl_display_roundtrip(display_);
    seat_ = static_cast<wl_seat*>(bind(wl_seat_interface, 5));
}

WaylandClient::~WaylandClient() {
    if (seat_keyboard_ && seat_keyboard_->keyboard) release_keyboard(seat_keyboard_->keyboard);
    if (seat_) wl_seat_destroy(seat_);
    wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_display_disconnect(display_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
}

bool WaylandClient::offers(const wl_interface& interface, std::uint32_t min_version) const {
    return std::any_of(globals_.begin(), globals_.end(),
                       [&](const Global& g) { return g.interface == interface.name && g.version >= min_version; });
}

void* WaylandClient::bind(const wl_interface& interface, std::uint32_t max_version) {
    auto it =
        std::find_if(globals_.begin(), globals_.end(), [&](const Global& g) { return g.interface == interface.name; });
    if (it == globals_.end()) return nullptr;
    return wl_registry_bind(registry_, it->name, &interface, std::min(it->version, max_version));
}

void WaylandClient::load_keymap() {
    seat_keyboard_ = std::make_unique<SeatKeyboard>();
    if (seat_ != nullptr) {
        // The first round trip brings the seat's capabilities, the second the keyboard's keymap.
        wl_seat_add_listener(seat_, &SEAT_LISTENER, seat_keyboard_.get());
        wl_display_roundtrip(display_);
        wl_display_roundtrip(display_);
    }
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (seat_keyboard_->fresh) {
        seat_keyboard_->fresh = false;
        set_keymap(xkb_keymap_new_from_string(xkb_, seat_keyboard_->text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    // A seat without a keyboard (yet): the layout the XKB_DEFAULT_* variables name, else the system default.
    if (keymap_ == nullptr) set_keymap(xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (keymap_ == nullptr) throw PlatformError("No keyboard layout could be compiled for the synthetic keyboard.");
    if (char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1)) {
        seat_text_ = text;
        std::free(text);  // NOLINT(cppcoreguidelines-no-malloc): xkbcommon hands the text out from malloc
    }
}

bool WaylandClient::take_seat_keymap_change() {
    // Read now, not at the last flush: a layout switch is a moment, and the key right after it must know it.
    read_events();
    if (!seat_keyboard_ || !seat_keyboard_->fresh) return false;
    seat_keyboard_->fresh = false;
    seat_text_ = seat_keyboard_->text;
    return true;
}

void WaylandClient::use_keymap(const std::string& text) {
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(xkb_, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) throw PlatformError("A keyboard layout could not be compiled for the synthetic keyboard.");
    set_keymap(keymap);
}

void WaylandClient::set_keymap(xkb_keymap* keymap) {
    if (keymap == nullptr) return;
    if (keymap_) xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    index_ = index_keymap(keymap_, 0, xkb_keymap_max_keycode(keymap_));
}

XkbStroke WaylandClient::stroke_for_keysym(std::uint32_t keysym) const {
    check_alive();
    auto it = index_.strokes.find(keysym);
    if (it == index_.strokes.end()) {
        char name[64] = {};
        xkb_keysym_get_name(keysym, name, sizeof name);
        throw InputError(std::string("The keyboard layout has no key for \"") + name + "\".");
    }
    return it->second;
}

const XkbStroke* WaylandClient::find_stroke(std::uint32_t keysym) const {
    auto it = index_.strokes.find(keysym);
    return it == index_.strokes.end() ? nullptr : &it->second;
}

bool WaylandClient::alive() const { return wl_display_get_error(display_) == 0; }

void WaylandClient::check_alive() const {
    if (!alive()) throw InputError("The connection to the Wayland compositor is gone.");
}

void WaylandClient::read_events() {
    // One read stops at the next message that carries a file (a keymap does), so a second keymap sent right after
    // the first would wait for the read after this one: read until nothing is left.
    for (int reads = 0; reads < 64; ++reads) {
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
        if (poll(&readable, 1, 0) <= 0) {
            wl_display_cancel_read(display_);
            break;
        }
        if (wl_display_read_events(display_) < 0) break;
    }
    wl_display_dispatch_pending(display_);
}

void WaylandClient::flush() {
    // Events for us (the registry's, the seat's) are read now and then, so the compositor's queue to us never
    // fills up, which would end the connection.
    read_events();
    while (wl_display_flush(display_) < 0 && errno == EAGAIN) {
        pollfd writable{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&writable, 1, 1000) <= 0) break;
    }
    check_alive();
}

bool WaylandClient::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

}  // namespace qn
