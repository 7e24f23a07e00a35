#include "platform/x11/x11_own_input_filter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>

#include "platform/x11/x11_connection.h"

namespace qn {

namespace {

// Whether the server's event times are our steady clock's milliseconds, as on a local Xorg or Xvfb: the time of a
// property change, against ours around it. A remote server's clock is another.
bool server_shares_our_clock(Display* display) {
    const Window root = DefaultRootWindow(display);
    const Atom probe = XInternAtom(display, "_QUARNELLO_NEON_TIME", False);
    XSelectInput(display, root, PropertyChangeMask);
    const std::uint32_t before = OwnInputLog::now_ms();
    XChangeProperty(display, root, probe, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
    XDeleteProperty(display, root, probe);
    XSync(display, False);
    const std::uint32_t after = OwnInputLog::now_ms();
    XEvent event;
    while (XCheckTypedWindowEvent(display, root, PropertyNotify, &event)) {
        if (event.xproperty.atom != probe) continue;
        const auto time = static_cast<std::uint32_t>(event.xproperty.time);
        // Unsigned: a time before `before` wraps round to far beyond the span.
        return time - before + OwnInputLog::NEAR_BEFORE_MS <= after - before + OwnInputLog::NEAR_BEFORE_MS;
    }
    return false;
}

}  // namespace

X11OwnInputFilter::X11OwnInputFilter(std::shared_ptr<OwnInputLog> own_input, std::optional<std::string> display_name)
    : own_input_(std::move(own_input)), display_name_(std::move(display_name)) {
    X11Connection connection(display_name_ ? display_name_->c_str() : nullptr);
    int event = 0, error = 0;
    if (XQueryExtension(connection.display(), "XInputExtension", &xi_opcode_, &event, &error) == 0) xi_opcode_ = -1;
    xtest_ids_ = xtest_device_ids(connection.display());
    server_clock_ = server_shares_our_clock(connection.display());
}

bool X11OwnInputFilter::take(OwnInputLog::Kind kind, std::uint32_t code, bool down, std::uint32_t time) {
    constexpr auto WINDOW = OwnInputLog::Reader::window;
    if (!server_clock_) return own_input_->take(WINDOW, kind, code, down);
    // A click of ours reaches the window only while the pointer is in it, and what went elsewhere before the pointer
    // came in is forgotten then (pointer_entered): so a button record may wait for a server that falls behind under
    // load, far longer than the stamp of a key may lag.
    return own_input_->take_near(WINDOW, kind, code, down, time, OwnInputLog::Clock::now(),
                                 kind == OwnInputLog::Kind::button ? BUTTON_NEAR_MS : OwnInputLog::NEAR_MS);
}

void X11OwnInputFilter::pointer_entered(std::uint32_t time) {
    if (server_clock_) own_input_->forget_before(OwnInputLog::Reader::window, OwnInputLog::Kind::button, time);
}

void X11OwnInputFilter::refresh_devices() {
    try {
        X11Connection connection(display_name_ ? display_name_->c_str() : nullptr);
        xtest_ids_ = xtest_device_ids(connection.display());
    } catch (...) {
        // The old list stays; the display is going away anyway.
    }
}

bool X11OwnInputFilter::is_own(std::string_view event_type, void* message) {
    if (event_type != "xcb_generic_event_t" || message == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // An event another client sent with SendEvent carries the top bit; the synthesizer sends none of those.
    if ((event->response_type & 0x80) != 0) return false;
    const std::uint8_t type = event->response_type & 0x7F;
    using Kind = OwnInputLog::Kind;
    switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            // Core key events name no device: the log alone decides.
            const auto* key = static_cast<const xcb_key_press_event_t*>(message);
            if (type == XCB_KEY_PRESS) {
                const bool own = take(Kind::key, key->detail, true, key->time);
                if (own) {
                    own_keys_down_.insert(key->detail);
                } else {
                    own_keys_down_.erase(key->detail);
                }
                return own;
            }
            // A key we hold and press again comes to the toolkit as a release and a press with the time of that
            // press again (the toolkit tells a repeat by that pair). A release is the stop's when its record is near
            // in time; otherwise, while the key's last press was ours, it is the first half of such a pair, ours
            // with no record of its own.
            const bool ours_down = own_keys_down_.erase(key->detail) > 0;
            return take(Kind::key, key->detail, false, key->time) || ours_down;
        }
        case XCB_ENTER_NOTIFY: {
            const auto* enter = static_cast<const xcb_enter_notify_event_t*>(message);
            // The pointer came in from outside (not out of a child, not by a grab's start or end).
            if (enter->mode == XCB_NOTIFY_MODE_NORMAL && enter->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                pointer_entered(enter->time);
            }
            return false;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto* button = static_cast<const xcb_button_press_event_t*>(message);
            return take(Kind::button, button->detail, type == XCB_BUTTON_PRESS, button->time);
        }
        case XCB_GE_GENERIC: {
            const auto* generic = static_cast<const xcb_ge_generic_event_t*>(message);
            if (generic->extension != xi_opcode_) return false;
            if (generic->event_type == XCB_INPUT_HIERARCHY) {
                refresh_devices();
                return false;
            }
            if (generic->event_type == XCB_INPUT_ENTER) {
                const auto* enter = static_cast<const xcb_input_enter_event_t*>(message);
                if (enter->mode == XCB_INPUT_NOTIFY_MODE_NORMAL && enter->detail != XCB_INPUT_NOTIFY_DETAIL_INFERIOR) {
                    pointer_entered(enter->time);
                }
                return false;
            }
            if (generic->event_type != XCB_INPUT_BUTTON_PRESS && generic->event_type != XCB_INPUT_BUTTON_RELEASE) {
                return false;
            }
            const auto* button = static_cast<const xcb_input_button_press_event_t*>(message);
            if (std::find(xtest_ids_.begin(), xtest_ids_.end(), button->sourceid) == xtest_ids_.end()) return false;
            const bool press = generic->event_type == XCB_INPUT_BUTTON_PRESS;
            // The toolkit selects slave and master devices, so one button event comes twice, with the same time:
            // the slave's copy and the master's. Without a grab the master's follows its slave's at once; under a
            // window manager whose passive grab holds the press and then replays it, a click's slave press and
            // release come first and its master press and release after them. Each copy after the first gets the
            // first's answer, not a record of its own.
            const bool slave_copy = button->deviceid == button->sourceid;
            const SeenButton seen{button->time, button->detail, press, slave_copy};
            // The other copy: same event, the other kind of device.
            const SeenButton other{button->time, button->detail, press, !slave_copy};
            // Each kind of copy comes in the order of its events: a copy of the other kind met before this event's
            // time has had its chance. Dropped from the front, so the look-up below stays short.
            while (!seen_buttons_.empty() && seen_buttons_.front().first.slave != slave_copy &&
                   button->time - seen_buttons_.front().first.time - 1 < SEEN_KEEP_MS) {
                seen_buttons_.pop_front();
            }
            if (auto it = std::find_if(seen_buttons_.begin(), seen_buttons_.end(),
                                       [&](const auto& entry) { return entry.first == other; });
                it != seen_buttons_.end()) {
                const bool own = it->second;
                seen_buttons_.erase(it);
                return own;
            }
            const bool own = take(Kind::button, button->detail, press, button->time);
            // Unsigned: a time before the kept span wraps round to far beyond it.
            while (!seen_buttons_.empty() && button->time - seen_buttons_.front().first.time > SEEN_KEEP_MS &&
                   seen_buttons_.front().first.time - button->time > SEEN_KEEP_MS) {
                seen_buttons_.pop_front();
            }
            seen_buttons_.emplace_back(seen, own);
            return own;
        }
        default:
            return false;
    }
}

}  // namespace qn
