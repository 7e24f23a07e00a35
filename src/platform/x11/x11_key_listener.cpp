#include "platform/x11/x11_key_listener.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_connection.h"

namespace qn {
namespace {

// Everything the listener thread owns; made on the caller's thread so that failures surface at start.
struct ListenerSession {
    X11Connection connection;
    X11Keyboard keyboard;
    std::shared_ptr<OwnInputLog> own_input;
    int xi_opcode = 0;
    std::vector<int> xtest_ids;
    // Keys now down, to tell a held key's auto-repeat from a new press. Only the present state is kept.
    std::bitset<256> down;

    ListenerSession(const char* name, std::shared_ptr<OwnInputLog> own)
        : connection(name), keyboard(connection.display()), own_input(std::move(own)) {
        Display* display = connection.display();
        int event = 0, error = 0;
        if (!XQueryExtension(display, "XInputExtension", &xi_opcode, &event, &error)) {
            throw PlatformError("The X server has no XInput extension, which Quarnello NEON needs to hear keys.");
        }
        // Announcing 2.2 gets raw events even while another client grabs the keyboard (2.0 clients do not).
        int major = 2, minor = 2;
        if (XIQueryVersion(display, &major, &minor) != Success || major < 2) {
            throw PlatformError("The X server's XInput is older than 2.0; Quarnello NEON needs XInput 2 to hear keys.");
        }
        unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(mask_bits, XI_RawKeyPress);
        XISetMask(mask_bits, XI_RawKeyRelease);
        // Master devices only: with every device selected, each key arrives twice (slave and master), and a
        // start key would start and stop at once.
        // Devices come and go (a new master brings XTEST devices of its own); the list of those is kept fresh.
        unsigned char hierarchy_bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchy_bits, XI_HierarchyChanged);
        XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits},
                                {XIAllDevices, static_cast<int>(sizeof hierarchy_bits), hierarchy_bits}};
        XISelectEvents(display, DefaultRootWindow(display), masks, 2);
        xtest_ids = xtest_device_ids(display);
        XSync(display, False);
        if (connection.take_error() != 0) {
            throw PlatformError("The X server refused to report key presses to Quarnello NEON.");
        }
    }

    GlobalKeyEvent key_event(unsigned keycode) const {
        xkb_state* state = keyboard.state();
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state, keycode);
        std::string typed;
        if (sym != XKB_KEY_NoSymbol) {
            // From the keysym rather than xkb_state_key_get_utf8: Control would turn "a" into a control code.
            char buffer[8] = {};
            if (xkb_keysym_to_utf8(sym, buffer, sizeof buffer) > 0) typed = buffer;
        } else {
            char buffer[16] = {};
            xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
            typed = buffer;
        }
        if (auto character = character_key_text(typed)) {
            return GlobalKeyEvent{GlobalKeyEvent::Kind::character, *character, {}};
        }
        // Named by the key's unshifted keysym, so Shift+F6 is still "f6".
        xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
        const xkb_keysym_t* syms = nullptr;
        if (layout != XKB_LAYOUT_INVALID &&
            xkb_keymap_key_get_syms_by_level(keyboard.keymap(), keycode, layout, 0, &syms) == 1) {
            if (const KeyName* key = find_key_by_keysym(syms[0])) {
                return GlobalKeyEvent{GlobalKeyEvent::Kind::special, {}, std::string(key->name)};
            }
        }
        if (sym != XKB_KEY_NoSymbol) {
            if (const KeyName* key = find_key_by_keysym(sym)) {
                return GlobalKeyEvent{GlobalKeyEvent::Kind::special, {}, std::string(key->name)};
            }
        }
        // A key that types nothing and has no name (a dead key, a media key): a character key without one.
        return GlobalKeyEvent{GlobalKeyEvent::Kind::character, {}, {}};
    }

    // Injected, and noted by our synthesizer: a person's keys from a keyboard, or from xdotool, are not.
    bool is_own(const XIRawEvent& raw, bool press) const {
        if (!own_input || std::find(xtest_ids.begin(), xtest_ids.end(), raw.sourceid) == xtest_ids.end()) {
            return false;
        }
        return own_input->take(OwnInputLog::Reader::listener, OwnInputLog::Kind::key,
                               static_cast<std::uint32_t>(raw.detail) & 0xFF, press);
    }

    // Returns false when the connection is gone.
    bool drain(const GlobalKeyListener::Callback& callback) {
        Display* display = connection.display();
        own_only = true;
        bool any = false;
        while (!connection.dead() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (keyboard.handle_event(event)) continue;
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != xi_opcode || !XGetEventData(display, cookie)) {
                continue;
            }
            if (cookie->evtype == XI_HierarchyChanged) {
                XFreeEventData(display, cookie);
                xtest_ids = xtest_device_ids(display);
                continue;
            }
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            unsigned keycode = static_cast<unsigned>(raw->detail) & 0xFF;
            bool repeat = (raw->flags & XIKeyRepeat) != 0;
            any = true;
            const bool press = cookie->evtype == XI_RawKeyPress;
            if (is_own(*raw, press)) {
                // Nothing more for our own keys: no look-up, no post, and the key state stays the person's.
            } else {
                own_only = false;
                if (!press) {
                    down.reset(keycode);
                } else if (!repeat && !down.test(keycode)) {
                    down.set(keycode);
                    try {
                        callback(key_event(keycode));
                    } catch (...) {
                        // One key press lost; the listener goes on.
                    }
                }
            }
            XFreeEventData(display, cookie);
        }
        own_only = own_only && any;
        return !connection.dead();
    }
    // Whether the last drain found key events and all of them were ours.
    bool own_only = false;
};

constexpr int OWN_BATCH_MS = 5;
constexpr const char* KEYS_LOST = " Global start and stop keys no longer work; START and STOPP still do.";

// Returns why the thread ends by itself, or nothing when it was asked to end.
std::optional<std::string> listen_until_end(ListenerSession& session, int wake_fd,
                                            const GlobalKeyListener::Callback& callback) {
    pollfd fds[2] = {{ConnectionNumber(session.connection.display()), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    try {
        while (session.drain(callback)) {
            // While only our own keys stream in (Key Clicker at a millisecond), read them in batches: waking for
            // each tap would cost more than the taps. A person's key is then heard at most OWN_BATCH_MS later,
            // less than a common USB keyboard's own 8 ms report interval.
            if (session.own_only) {
                pollfd wake{wake_fd, POLLIN, 0};
                if (poll(&wake, 1, OWN_BATCH_MS) > 0) return std::nullopt;
            }
            if (poll(fds, 2, -1) < 0 && errno != EINTR) {
                return "Waiting for keys failed: " + std::generic_category().message(errno) + ".";
            }
            if (fds[1].revents != 0) return std::nullopt;
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
        }
    } catch (const std::exception& e) {
        // The keymap could not be read again after a change (or memory ran out): end the thread rather than
        // take the process down.
        return std::string("The key listener failed: ") + e.what();
    } catch (...) {
        return std::string("The key listener failed.");
    }
    return std::string("The connection to the X display was lost.");
}

void listen(std::unique_ptr<ListenerSession> session, int wake_fd, const GlobalKeyListener::Callback& callback,
            const GlobalKeyListener::LostCallback& on_lost) {
    pthread_setname_np(pthread_self(), "qn-listener");
    std::optional<std::string> reason = listen_until_end(*session, wake_fd, callback);
    if (!reason || !on_lost) return;
    try {
        on_lost(*reason + KEYS_LOST);
    } catch (...) {
        // No one left to tell.
    }
}

}  // namespace

X11KeyListener::X11KeyListener(std::optional<std::string> display_name, std::shared_ptr<OwnInputLog> own_input)
    : display_name_(std::move(display_name)), own_input_(std::move(own_input)) {}

X11KeyListener::~X11KeyListener() { stop_listening(); }

void X11KeyListener::start_listening(Callback callback, LostCallback on_lost) {
    stop_listening();
    auto session = std::make_unique<ListenerSession>(display_name_ ? display_name_->c_str() : nullptr, own_input_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        throw PlatformError("The key listener could not start: " + std::generic_category().message(errno));
    }
    thread_ = std::thread(listen, std::move(session), wake_fd_, std::move(callback), std::move(on_lost));
}

void X11KeyListener::stop_listening() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (wake_fd_ >= 0) {
        close(wake_fd_);
        wake_fd_ = -1;
    }
}

}  // namespace qn
