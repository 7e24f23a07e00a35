#include "platform/x11/x11_input_synthesizer.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <string>

#include "platform/platform_error.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/xkb_key_index.h"

namespace qn {
namespace {

unsigned x_button(MouseButton button) {
    switch (button) {
        case MouseButton::left:
            return 1;
        case MouseButton::middle:
            return 2;
        case MouseButton::right:
            return 3;
    }
    return 1;
}

constexpr auto KEYBOARD_SYNC_EVERY = std::chrono::milliseconds(5);

}  // namespace

X11InputSynthesizer::X11InputSynthesizer(std::optional<std::string> display_name,
                                         std::shared_ptr<OwnInputLog> own_input, std::shared_ptr<HeldInput> held)
    : XkbInputSynthesizer(std::move(held), HeldInput::Backend::x11),
      own_input_(std::move(own_input)),
      connection_(std::make_unique<X11Connection>(display_name ? display_name->c_str() : nullptr)),
      xcb_(XGetXCBConnection(connection_->display())) {
    Display* display = connection_->display();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        throw PlatformError(
            "The X server has no XTest extension, which Quarnello NEON needs to send clicks and key presses. "
            "Enable XTEST in the X server's configuration.");
    }
    // Our input must go through even while another client has grabbed the server.
    XTestGrabControl(display, True);
    // xcb asks the server for the extension's number at its first request, and waits for the answer: that would be
    // the first click of the first run. Asked now, the answer is in by then.
    xcb_prefetch_extension_data(xcb_, &xcb_test_id);
    keyboard_ = std::make_unique<X11Keyboard>(display);
}

X11InputSynthesizer::~X11InputSynthesizer() {
    std::lock_guard lock(mutex_);
    if (connection_->dead()) return;
    Display* display = connection_->display();
    try {
        release_held();
    } catch (...) {
        return;  // the server is gone, and what it held with it
    }
    for (const auto& [sym, keycode] : borrowed_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, keycode, 1, &none, 1);
    }
    XSync(display, False);
    for (const auto& [sym, keycode] : borrowed_) record_->set_borrowed(keycode, false);
    borrowed_.clear();
}

void X11InputSynthesizer::let_go_of(const HeldInput& left) {
    XkbInputSynthesizer::let_go_of(left);
    std::lock_guard lock(mutex_);
    Display* display = connection_->display();
    for (std::uint32_t keycode = 0; keycode < HeldInput::BORROWED; ++keycode) {
        if (!left.borrowed(keycode)) continue;
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, static_cast<int>(keycode), 1, &none, 1);
    }
    XSync(display, False);
}

void X11InputSynthesizer::check_alive() const {
    if (connection_->dead()) throw InputError("The connection to the X display is gone.");
}

// The events go out through xcb, past Xlib's locks and its look for replies at every flush (a fifth of a step's
// cost); Xlib hands the connection over in order, so a keyboard mapping sent before still comes first.
void X11InputSynthesizer::flush() {
    // Xlib notices a lost server only on its own calls.
    if (xcb_flush(xcb_) <= 0 || xcb_connection_has_error(xcb_) != 0) connection_->on_dead();
    check_alive();
}

void X11InputSynthesizer::settle() {
    // A round trip: the server has read everything before it answers.
    free(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));  // NOLINT(cppcoreguidelines-no-malloc)
    if (xcb_connection_has_error(xcb_) != 0) connection_->on_dead();
}

void X11InputSynthesizer::send_key(std::uint32_t keycode, bool down) {
    if (own_input_) own_input_->note(OwnInputLog::Kind::key, keycode, down);
    xcb_test_fake_input(xcb_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(keycode),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputSynthesizer::send_button(MouseButton button, bool down) {
    const unsigned b = x_button(button);
    if (own_input_) own_input_->note(OwnInputLog::Kind::button, b, down);
    xcb_test_fake_input(xcb_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(b),
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void X11InputSynthesizer::sync_keyboard() {
    Display* display = connection_->display();
    // Reading the socket costs system calls at every key; a layout switch may as well count from a few
    // milliseconds later. XPending reads what has arrived without a round trip.
    // Between reads nothing can change the layout either, so the index stands as it is.
    const auto now = CoarseClock::now();
    if (now - synced_at_ < KEYBOARD_SYNC_EVERY && !index_.empty()) return;
    synced_at_ = now;
    while (!connection_->dead() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        keyboard_->handle_event(event);
    }
    check_alive();
    auto layout = xkb_state_serialize_layout(keyboard_->state(), XKB_STATE_LAYOUT_EFFECTIVE);
    auto locks = xkb_state_serialize_mods(keyboard_->state(), XKB_STATE_MODS_LOCKED);
    if (keyboard_->generation() != indexed_generation_ || layout != indexed_layout_ || locks != indexed_locks_ ||
        index_.empty()) {
        if (keyboard_->generation() != indexed_generation_) check_borrowed();
        indexed_layout_ = layout;
        indexed_locks_ = locks;
        indexed_generation_ = keyboard_->generation();
        rebuild_index();
    }
}

void X11InputSynthesizer::rebuild_index() {
    index_ = index_keymap(keyboard_->keymap(), indexed_layout_, 255, indexed_locks_).strokes;
}

// A new keymap (setxkbmap, a desktop's layout settings) wipes what we put on the spare keycodes; such a character
// is borrowed again at its next press. Our own borrowing reloads the keymap too, and keeps its keycode.
void X11InputSynthesizer::check_borrowed() {
    xkb_keymap* keymap = keyboard_->keymap();
    for (auto it = borrowed_.begin(); it != borrowed_.end();) {
        const xkb_keysym_t* syms = nullptr;
        const bool kept =
            xkb_keymap_key_get_syms_by_level(keymap, it->second, 0, 0, &syms) == 1 && syms[0] == it->first;
        if (kept) {
            ++it;
            continue;
        }
        // Whatever the new keymap put there is not ours to give back.
        record_->set_borrowed(it->second, false);
        it = borrowed_.erase(it);
    }
    spare_keycodes_.clear();
    spares_found_ = false;
}

XkbStroke X11InputSynthesizer::stroke_for_keysym(std::uint32_t keysym) {
    check_alive();
    sync_keyboard();
    if (auto it = index_.find(keysym); it != index_.end()) return it->second;
    if (auto it = borrowed_.find(keysym); it != borrowed_.end()) return XkbStroke{it->second, {}};

    Display* display = connection_->display();
    if (!spares_found_) {
        spares_found_ = true;
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display, &min, &max);
        KeySym* syms = XGetKeyboardMapping(display, static_cast<X11KeyCode>(min), max - min + 1, &per);
        if (syms) {
            // Taken from the top down, where keyboards leave codes unused.
            for (int kc = max; kc >= min; --kc) {
                bool empty = true;
                for (int i = 0; i < per; ++i) empty = empty && syms[(kc - min) * per + i] == NoSymbol;
                if (empty) spare_keycodes_.push_back(static_cast<X11KeyCode>(kc));
            }
            XFree(syms);
        }
    }
    if (spare_keycodes_.empty()) throw InputError("No spare keycode left for a key that is not on the layout.");
    X11KeyCode keycode = spare_keycodes_.front();
    // The same keysym on both levels, so neither the core rules nor XKB turn it into a case pair.
    KeySym pair[2] = {keysym, keysym};
    record_->set_borrowed(keycode, true);  // before the change: whoever ends after it gives the code back
    XChangeKeyboardMapping(display, keycode, 2, pair, 1);
    XSync(display, False);
    check_alive();
    if (connection_->take_error() != 0) {
        record_->set_borrowed(keycode, false);
        throw InputError("The X server refused a keyboard mapping.");
    }
    spare_keycodes_.erase(spare_keycodes_.begin());
    borrowed_.emplace(keysym, keycode);
    return XkbStroke{keycode, {}};
}

}  // namespace qn
