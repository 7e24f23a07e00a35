/*
 * Opens X displays so that their errors are noted per connection, and mirrors the server's
 * keyboard in xkbcommon objects. Xlib has one error handler and one I/O error handler for the
 * whole process, so ours look the display up in a registry guarded by registry_mutex and hand
 * unknown displays to the handlers that were there before. X11Keyboard reads keymap and state when
 * it is built, then relies on its caller to pass XKB events to one of the two handle_event forms.
 * Both end in apply(), which updates the state or reloads the keymap.
 */
#include "platform/x11/x11_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XInput2.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/platform_error.h"

namespace qn {
namespace {

// Xlib's error handlers are process-wide; ours answer for our connections and pass the rest on.
std::mutex registry_mutex;
// Holds plain pointers, not ownership: the constructor adds a connection once its display is open,
// and the destructor takes it out.
std::vector<X11Connection*> registry;
XErrorHandler previous_error_handler = nullptr;
XIOErrorHandler previous_io_error_handler = nullptr;

// The caller must hold registry_mutex, and keep it for as long as it uses the result, since a
// destructor on another thread could otherwise remove the connection.
X11Connection* find_connection(Display* display) {
    auto it = std::find_if(registry.begin(), registry.end(), [&](auto* c) { return c->display() == display; });
    return it == registry.end() ? nullptr : *it;
}

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(registry_mutex);
        if (auto* connection = find_connection(display)) {
            // Runs under registry_mutex, which is not recursive, so on_error must not open or
            // close an X11Connection.
            connection->on_error(event->error_code);
            return 0;
        }
        previous = previous_error_handler;
    }
    // Called after the lock is released, so a foreign handler that is slow or ends the process
    // does not hold the registry.
    return previous ? previous(display, event) : 0;
}

int on_x_io_error(Display* display) {
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard lock(registry_mutex);
        // Returning lets the connection's exit handler run, which marks it dead instead of ending the process.
        if (find_connection(display)) return 0;
        previous = previous_io_error_handler;
    }
    return previous ? previous(display) : 0;
}

void on_x_io_exit(Display*, void* connection) { static_cast<X11Connection*>(connection)->on_dead(); }

// Runs once only: a second XSetErrorHandler would return on_x_error itself as the previous
// handler, and passing an error on would then recurse without end. The lock makes a handler that
// fires on another thread meanwhile wait until both previous handlers are stored.
void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(registry_mutex);
        previous_error_handler = XSetErrorHandler(on_x_error);
        previous_io_error_handler = XSetIOErrorHandler(on_x_io_error);
    });
}

}  // namespace

// A snapshot of the devices present at the call; devices added later are not in it. A failed query
// gives an empty list, the same as finding none.
std::vector<int> xtest_device_ids(Display* display) {
    std::vector<int> ids;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    if (devices == nullptr) return ids;
    for (int i = 0; i < count; ++i) {
        // The server names each master's injecting slaves "<master> XTEST pointer" and "<master> XTEST keyboard".
        const std::string_view name = devices[i].name != nullptr ? devices[i].name : "";
        // Masters are passed over, and the match is on the end of the name, so "Virtual core XTEST
        // keyboard" counts whatever its master is called.
        if ((devices[i].use == XISlavePointer || devices[i].use == XISlaveKeyboard) &&
            (name.ends_with(" XTEST pointer") || name.ends_with(" XTEST keyboard"))) {
            ids.push_back(devices[i].deviceid);
        }
    }
    XIFreeDeviceInfo(devices);
    return ids;
}

std::string display_unavailable_message(const char* display_name) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the program changes its environment.
    const char* name = display_name ? display_name : std::getenv("DISPLAY");
    // An empty name is shown like a missing one; a name such as :1 appears in quotes.
    std::string shown = name && *name ? std::string("\"") + name + "\"" : std::string("(DISPLAY is not set)");
    return "Cannot connect to the X display " + shown +
           ". Quarnello NEON needs an X11 session to send and hear input: log in to an X11 (Xorg) session, "
           "or make sure DISPLAY names a running X server this user may use.";
}

namespace {

// Our handlers are in place before the first connection can fail.
Display* open_display(const char* display_name) {
    install_handlers();
    return XOpenDisplay(display_name);
}

// XKB's StateNotify as it comes off the wire, for events read through xcb (whose XKB header is not C++).
struct XkbStateNotifyWire {
    std::uint8_t response_type;
    std::uint8_t xkb_type;
    std::uint16_t sequence;
    std::uint32_t time;
    std::uint8_t device_id;
    std::uint8_t mods;
    std::uint8_t base_mods;
    std::uint8_t latched_mods;
    std::uint8_t locked_mods;
    std::uint8_t group;
    std::int16_t base_group;
    std::int16_t latched_group;
    std::uint8_t locked_group;
};
// The fields must sit where the server puts them, without padding: eight bytes up to time, then
// six single bytes, so base_group starts at 14, latched_group at 16 and locked_group at 18. The
// size check keeps the cast from reading past the xcb event.
static_assert(offsetof(XkbStateNotifyWire, base_group) == 14 && offsetof(XkbStateNotifyWire, locked_group) == 18 &&
              sizeof(XkbStateNotifyWire) <= sizeof(xcb_generic_event_t));

}  // namespace

X11Connection::X11Connection(const char* display_name) : display_(open_display(display_name)) {
    // Thrown before the connection is registered, so the registry never keeps a pointer to an
    // object that was not built.
    if (!display_) throw PlatformError(display_unavailable_message(display_name));
    {
        std::lock_guard lock(registry_mutex);
        registry.push_back(this);
    }
    // Xlib's default exit handler would end the process after an I/O error. Xlib keeps this
    // pointer, so the object must stay at its address while the display is open.
    XSetIOErrorExitHandler(display_, on_x_io_exit, this);
}

X11Connection::~X11Connection() {
    // Closing comes before the lock, because it may still deliver errors through on_x_error, which
    // takes the same mutex. The connection is still registered then, so those errors are noted
    // here and not passed on.
    XCloseDisplay(display_);
    std::lock_guard lock(registry_mutex);
    std::erase(registry, this);
}

// Reads and clears in one step, so an error that arrives at the same moment is either returned now
// or left for the next call. Zero means none since the last call.
int X11Connection::take_error() { return error_.exchange(0, std::memory_order_relaxed); }

X11Keyboard::X11Keyboard(Display* display) : display_(display) {
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display_, &opcode, &event_base_, &error_base, &major, &minor)) {
        throw PlatformError("The X server has no XKB keyboard extension, which Quarnello NEON needs to read keys.");
    }
    auto* xcb = XGetXCBConnection(display_);
    if (!xkb_x11_setup_xkb_extension(xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        throw PlatformError("The X server's XKB keyboard extension is too old for Quarnello NEON.");
    }
    device_id_ = xkb_x11_get_core_keyboard_device_id(xcb);
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (device_id_ < 0 || !context_) {
        // The destructor does not run when a constructor throws, so the context is released by
        // hand here and in the catch below. Unref accepts null.
        xkb_context_unref(context_);
        throw PlatformError("The X server reports no keyboard.");
    }
    try {
        reload();
    } catch (...) {
        xkb_context_unref(context_);
        throw;
    }
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
    constexpr unsigned long STATE_DETAILS = XkbModifierStateMask | XkbModifierBaseMask | XkbModifierLatchMask |
                                            XkbModifierLockMask | XkbGroupStateMask | XkbGroupBaseMask |
                                            XkbGroupLatchMask | XkbGroupLockMask;
    // Covers the effective state and the base, latched and locked parts that apply() uses. Pointer
    // buttons are left out, so clicks alone raise no event.
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, STATE_DETAILS, STATE_DETAILS);
    // The selection must be in force before the keymap read above can go stale unnoticed.
    XSync(display_, False);
}

X11Keyboard::~X11Keyboard() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// Builds the new keymap and state completely before dropping the old pair, so a failed read leaves
// both usable. The new state starts from the device's present modifiers and group, so keys already
// held are not lost.
void X11Keyboard::reload() {
    auto* xcb = XGetXCBConnection(display_);
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(context_, xcb, device_id_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, xcb, device_id_) : nullptr;
    if (!state) {
        xkb_keymap_unref(keymap);
        // Keep the old keymap if there is one: better slightly stale than none.
        if (keymap_) return;
        throw PlatformError("The keyboard layout of the X server could not be read.");
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    // Moves on only after a successful load, the first included; a changed value means that
    // lookups made with the earlier keymap may be out of date.
    ++generation_;
}

// One XKB event, read through Xlib or xcb: its type, and the state it reports when it is a StateNotify.
void X11Keyboard::apply(int xkb_type, const KeyboardState& state) {
    switch (xkb_type) {
        case XkbStateNotify:
            // Only the parts are passed; xkbcommon works out the effective modifiers and group
            // from them itself.
            xkb_state_update_mask(state_, state.base_mods, state.latched_mods, state.locked_mods,
                                  static_cast<xkb_layout_index_t>(state.base_group),
                                  static_cast<xkb_layout_index_t>(state.latched_group),
                                  static_cast<xkb_layout_index_t>(state.locked_group));
            break;
        case XkbNewKeyboardNotify:
        case XkbMapNotify:
            reload();
            break;
        default:
            break;
    }
}

bool X11Keyboard::handle_event(const XEvent& event) {
    // All XKB events share one event type, so this test is enough to claim the event; false leaves
    // it to the caller.
    if (event.type != event_base_) return false;
    const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
    // The state view is meaningful only for a StateNotify. For other types the values copied from
    // it are ignored by apply().
    const XkbStateNotifyEvent& s = xkb.state;
    apply(xkb.any.xkb_type,
          {s.base_mods, s.latched_mods, s.locked_mods, s.base_group, s.latched_group, s.locked_group});
    return true;
}

bool X11Keyboard::handle_event(const xcb_generic_event_t& event) {
    // The top bit only marks an event sent by another client through SendEvent, so it is masked
    // off before comparing.
    if ((event.response_type & 0x7F) != event_base_) return false;
    // Every XKB event carries its own type in the same place.
    const auto& s = reinterpret_cast<const XkbStateNotifyWire&>(event);
    apply(s.xkb_type, {s.base_mods, s.latched_mods, s.locked_mods, s.base_group, s.latched_group, s.locked_group});
    return true;
}

}  // namespace qn
