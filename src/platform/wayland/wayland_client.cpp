#include "platform/wayland/wayland_client.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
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

// The seat's keyboard, opened only to read its keymap.
struct KeymapReader {
    wl_keyboard* keyboard = nullptr;
    std::string text;
};

void keyboard_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* reader = static_cast<KeymapReader*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            reader->text.assign(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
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

void seat_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* reader = static_cast<KeymapReader*>(data);
    if (reader == nullptr || (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) == 0 || reader->keyboard != nullptr) return;
    reader->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(reader->keyboard, &KEYBOARD_LISTENER, reader);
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
    KeymapReader reader;
    if (seat_ != nullptr) {
        // The first round trip brings the seat's capabilities, the second the keyboard's keymap.
        wl_seat_add_listener(seat_, &SEAT_LISTENER, &reader);
        wl_display_roundtrip(display_);
        wl_display_roundtrip(display_);
        if (reader.keyboard != nullptr) {
            if (wl_keyboard_get_version(reader.keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
                wl_keyboard_release(reader.keyboard);
            } else {
                wl_keyboard_destroy(reader.keyboard);
            }
        }
        // Later capability events must not reach the reader, which is gone then.
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(seat_), nullptr);
    }
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!reader.text.empty()) {
        keymap_ = xkb_keymap_new_from_string(xkb_, reader.text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    // A seat without a keyboard (yet): the layout the XKB_DEFAULT_* variables name, else the system default.
    if (keymap_ == nullptr) keymap_ = xkb_keymap_new_from_names(xkb_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ == nullptr) throw PlatformError("No keyboard layout could be compiled for the synthetic keyboard.");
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

bool WaylandClient::alive() const { return wl_display_get_error(display_) == 0; }

void WaylandClient::check_alive() const {
    if (!alive()) throw InputError("The connection to the Wayland compositor is gone.");
}

void WaylandClient::flush() {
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

bool WaylandClient::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

}  // namespace qn
