#include "platform/x11/x11_input_synthesizer.h"

#include <X11/extensions/XTest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <string>

#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "platform/x11/x11_connection.h"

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

bool is_modifier_keysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_ISO_Level5_Shift;
}

}  // namespace

X11InputSynthesizer::X11InputSynthesizer(std::optional<std::string> display_name,
                                         std::shared_ptr<OwnInputLog> own_input)
    : own_input_(std::move(own_input)),
      connection_(std::make_unique<X11Connection>(display_name ? display_name->c_str() : nullptr)) {
    Display* display = connection_->display();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        throw PlatformError(
            "The X server has no XTest extension, which Quarnello NEON needs to send clicks and key presses. "
            "Enable XTEST in the X server's configuration.");
    }
    // Our input must go through even while another client has grabbed the server.
    XTestGrabControl(display, True);
    keyboard_ = std::make_unique<X11Keyboard>(display);
}

X11InputSynthesizer::~X11InputSynthesizer() {
    std::lock_guard lock(mutex_);
    release_everything();
}

void X11InputSynthesizer::release_everything() {
    if (connection_->dead()) return;
    Display* display = connection_->display();
    for (auto it = held_keys_.rbegin(); it != held_keys_.rend(); ++it) fake_key(it->first, false);
    for (auto it = held_modifiers_.rbegin(); it != held_modifiers_.rend(); ++it) fake_key(it->first, false);
    for (unsigned button : held_buttons_) fake_button(button, false);
    held_keys_.clear();
    held_modifiers_.clear();
    held_buttons_.clear();
    for (const auto& [sym, keycode] : borrowed_) {
        KeySym none = NoSymbol;
        XChangeKeyboardMapping(display, keycode, 1, &none, 1);
    }
    borrowed_.clear();
    XSync(display, False);
}

void X11InputSynthesizer::check_alive() const {
    if (connection_->dead()) throw InputError("The connection to the X display is gone.");
}

void X11InputSynthesizer::flush() {
    XFlush(connection_->display());
    check_alive();
}

void X11InputSynthesizer::fake_key(X11KeyCode keycode, bool down) {
    if (own_input_) own_input_->note(OwnInputLog::Kind::key, keycode, down);
    XTestFakeKeyEvent(connection_->display(), keycode, down ? True : False, CurrentTime);
}

void X11InputSynthesizer::fake_button(unsigned button, bool down) {
    if (own_input_) own_input_->note(OwnInputLog::Kind::button, button, down);
    XTestFakeButtonEvent(connection_->display(), button, down ? True : False, CurrentTime);
}

void X11InputSynthesizer::click_button(MouseButton button, int count) {
    std::lock_guard lock(mutex_);
    check_alive();
    unsigned b = x_button(button);
    for (int i = 0; i < count; ++i) {
        fake_button(b, true);
        fake_button(b, false);
    }
    if (count > 0) held_buttons_.erase(b);
    flush();
}

void X11InputSynthesizer::press_button(MouseButton button) { hold_button(button, true); }

void X11InputSynthesizer::release_button(MouseButton button) { hold_button(button, false); }

void X11InputSynthesizer::hold_button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    check_alive();
    unsigned b = x_button(button);
    fake_button(b, down);
    if (down) {
        held_buttons_.insert(b);
    } else {
        held_buttons_.erase(b);
    }
    flush();
}

void X11InputSynthesizer::press_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    press_stroke(stroke_for_text(key_text));
    flush();
}

void X11InputSynthesizer::release_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    release_stroke(stroke_for_text(key_text));
    flush();
}

void X11InputSynthesizer::tap_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    const Stroke stroke = stroke_for_text(key_text);
    press_stroke(stroke);
    release_stroke(stroke);
    flush();  // a lost connection lets go of everything anyway
}

namespace {

std::uint32_t keysym_for_vk(int vk) {
    if (const KeyName* key = find_key_by_vk(vk)) return key->keysym;
    // Letters and digits have no entry of their own: their virtual-key codes are their ASCII codes.
    if (vk >= '0' && vk <= '9') return static_cast<std::uint32_t>(vk);
    if (vk >= 'A' && vk <= 'Z') return static_cast<std::uint32_t>(vk - 'A' + 'a');
    throw InputError("No key for the virtual-key code " + std::to_string(vk) + ".");
}

}  // namespace

void X11InputSynthesizer::press_vk(int vk) {
    std::lock_guard lock(mutex_);
    press_stroke(stroke_for_keysym(keysym_for_vk(vk)));
    flush();
}

void X11InputSynthesizer::release_vk(int vk) {
    std::lock_guard lock(mutex_);
    release_stroke(stroke_for_keysym(keysym_for_vk(vk)));
    flush();
}

X11InputSynthesizer::Stroke X11InputSynthesizer::stroke_for_text(std::string_view key_text) {
    std::uint32_t keysym = 0;
    if (utf8_length(key_text) == 1) {
        auto cp = utf8_first_code_point(key_text);
        if (!cp || utf8_from_code_point(*cp) != key_text) throw InputError("Malformed key text.");
        keysym = xkb_utf32_to_keysym(*cp);
    } else if (const KeyName* key = find_key_by_name(key_text)) {
        keysym = key->keysym;
    }
    if (keysym == 0) throw InputError("Unknown key \"" + std::string(key_text) + "\".");
    return stroke_for_keysym(keysym);
}

void X11InputSynthesizer::sync_keyboard() {
    Display* display = connection_->display();
    // Reading the socket costs system calls at every key; a layout switch may as well count from a few
    // milliseconds later. XPending reads what has arrived without a round trip.
    const auto now = std::chrono::steady_clock::now();
    const bool due = now - synced_at_ >= KEYBOARD_SYNC_EVERY || index_.empty();
    if (due) synced_at_ = now;
    while (due && !connection_->dead() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        keyboard_->handle_event(event);
    }
    check_alive();
    auto layout = xkb_state_serialize_layout(keyboard_->state(), XKB_STATE_LAYOUT_EFFECTIVE);
    if (keyboard_->generation() != indexed_generation_ || layout != indexed_layout_ || index_.empty()) {
        indexed_layout_ = layout;
        indexed_generation_ = keyboard_->generation();
        rebuild_index();
    }
}

void X11InputSynthesizer::rebuild_index() {
    index_.clear();
    modifier_keys_.clear();
    xkb_keymap* keymap = keyboard_->keymap();
    xkb_keycode_t min = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    auto layout_of = [&](xkb_keycode_t kc) -> std::optional<xkb_layout_index_t> {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
        if (layouts == 0) return std::nullopt;
        return indexed_layout_ < layouts ? indexed_layout_ : indexed_layout_ % layouts;
    };

    // Which modifier each modifier key sets, found by pressing it on a scratch state.
    xkb_state* scratch = xkb_state_new(keymap);
    for (xkb_keycode_t kc = min; kc <= max; ++kc) {
        auto layout = layout_of(kc);
        const xkb_keysym_t* syms = nullptr;
        if (!layout || xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, 0, &syms) != 1) continue;
        if (!is_modifier_keysym(syms[0])) continue;
        xkb_state_update_key(scratch, kc, XKB_KEY_DOWN);
        xkb_mod_mask_t mask = xkb_state_serialize_mods(scratch, XKB_STATE_MODS_DEPRESSED);
        xkb_state_update_key(scratch, kc, XKB_KEY_UP);
        for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
            if (mask & bit) modifier_keys_.try_emplace(bit, static_cast<X11KeyCode>(kc));
        }
    }
    xkb_state_unref(scratch);

    // Lower levels first, so a keysym is typed with as few modifiers as the layout allows.
    for (xkb_level_index_t level = 0; level < 8; ++level) {
        for (xkb_keycode_t kc = min; kc <= max; ++kc) {
            auto layout = layout_of(kc);
            if (!layout || level >= xkb_keymap_num_levels_for_key(keymap, kc, *layout)) continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, level, &syms) != 1) continue;
            if (index_.contains(syms[0])) continue;
            xkb_mod_mask_t masks[8] = {};
            std::size_t count = xkb_keymap_key_get_mods_for_level(keymap, kc, *layout, level, masks, 8);
            if (level == 0 && count == 0) count = 1;  // level 1 of a one-level key: no modifiers
            for (std::size_t i = 0; i < count; ++i) {
                Stroke stroke{static_cast<X11KeyCode>(kc), {}};
                bool typeable = true;
                for (std::uint32_t bit = 1; bit != 0 && bit <= masks[i]; bit <<= 1) {
                    if (!(masks[i] & bit)) continue;
                    auto it = modifier_keys_.find(bit);
                    if (it == modifier_keys_.end()) {
                        typeable = false;
                        break;
                    }
                    stroke.modifiers.push_back(it->second);
                }
                if (typeable) {
                    index_.emplace(syms[0], std::move(stroke));
                    break;
                }
            }
        }
    }
}

X11InputSynthesizer::Stroke X11InputSynthesizer::stroke_for_keysym(std::uint32_t keysym) {
    check_alive();
    sync_keyboard();
    if (auto it = index_.find(keysym); it != index_.end()) return it->second;
    if (auto it = borrowed_.find(keysym); it != borrowed_.end()) return Stroke{it->second, {}};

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
    XChangeKeyboardMapping(display, keycode, 2, pair, 1);
    XSync(display, False);
    check_alive();
    if (connection_->take_error() != 0) throw InputError("The X server refused a keyboard mapping.");
    spare_keycodes_.erase(spare_keycodes_.begin());
    borrowed_.emplace(keysym, keycode);
    return Stroke{keycode, {}};
}

void X11InputSynthesizer::press_stroke(const Stroke& stroke) {
    // A key that is already down is pressed again (as the holder modes do) without pressing its modifiers twice.
    if (held_keys_.try_emplace(stroke.keycode, stroke).second) {
        for (X11KeyCode modifier : stroke.modifiers) {
            if (held_modifiers_[modifier]++ == 0 && !held_keys_.contains(modifier)) fake_key(modifier, true);
        }
    }
    fake_key(stroke.keycode, true);
}

void X11InputSynthesizer::release_stroke(const Stroke& stroke) {
    fake_key(stroke.keycode, false);
    if (auto it = held_keys_.find(stroke.keycode); it != held_keys_.end()) {
        const auto& modifiers = it->second.modifiers;
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
            auto held = held_modifiers_.find(*m);
            if (held != held_modifiers_.end() && --held->second == 0) {
                // A modifier that is also held as a key of its own ("shift_l" in a held list) stays down.
                if (!held_keys_.contains(*m)) fake_key(*m, false);
                held_modifiers_.erase(held);
            }
        }
        held_keys_.erase(it);
    }
}

}  // namespace qn
