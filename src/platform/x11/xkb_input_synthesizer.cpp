#include "platform/x11/xkb_input_synthesizer.h"

#include <functional>
#include <string>

namespace qn {
namespace {

// Virtual-key codes have no text of their own; these never collide with a key text.
std::string vk_text(int vk) { return "\x01vk" + std::to_string(vk); }

}  // namespace

XkbInputSynthesizer::XkbInputSynthesizer(std::shared_ptr<HeldInput> record, HeldInput::Backend backend)
    : record_(record ? std::move(record) : std::make_shared<HeldInput>()) {
    record_->set_backend(backend);
}

HeldKeys::Send XkbInputSynthesizer::key_sender() {
    return [this](std::uint32_t keycode, bool down) { queue_key(keycode, down); };
}

void XkbInputSynthesizer::queue_key(std::uint32_t keycode, bool down) {
    if (down) {
        record_->set_key(keycode, true);
    } else {
        released_keys_.push_back(keycode);
    }
    send_key(keycode, down);
}

void XkbInputSynthesizer::queue_button(MouseButton button, bool down) {
    if (down) {
        record_->set_button(button, true);
    } else {
        released_buttons_.push_back(button);
    }
    send_button(button, down);
}

// A release that did not go out stays in the record, for whoever lets go of it later.
void XkbInputSynthesizer::send_queued() {
    try {
        flush();
    } catch (...) {
        released_keys_.clear();
        released_buttons_.clear();
        throw;
    }
    for (std::uint32_t keycode : released_keys_) {
        if (!held_keys_.needs(keycode)) record_->set_key(keycode, false);
    }
    for (MouseButton button : released_buttons_) {
        if (!held_buttons_.contains(button)) record_->set_button(button, false);
    }
    released_keys_.clear();
    released_buttons_.clear();
}

void XkbInputSynthesizer::release_held() {
    held_keys_.release_all(key_sender());
    for (MouseButton button : held_buttons_) queue_button(button, false);
    held_buttons_.clear();
    send_queued();
}

void XkbInputSynthesizer::let_go_of(const HeldInput& left) {
    std::lock_guard lock(mutex_);
    check_alive();
    for (std::uint32_t keycode = 0; keycode < HeldInput::KEY_CODES; ++keycode) {
        if (left.key_down(keycode)) queue_key(keycode, false);
    }
    for (MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
        if (left.button_down(button)) queue_button(button, false);
    }
    send_queued();
}

void XkbInputSynthesizer::click_button(MouseButton button, int count) {
    std::lock_guard lock(mutex_);
    check_alive();
    for (int i = 0; i < count; ++i) {
        queue_button(button, true);
        queue_button(button, false);
    }
    if (count > 0) held_buttons_.erase(button);
    send_queued();
}

void XkbInputSynthesizer::press_button(MouseButton button) { hold_button(button, true); }

void XkbInputSynthesizer::release_button(MouseButton button) { hold_button(button, false); }

void XkbInputSynthesizer::hold_button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    check_alive();
    // A button already down stays down: no mouse presses it twice, and a compositor that counts presses (sway)
    // would keep the seat's button down after the one release that follows.
    if (down && held_buttons_.contains(button)) return;
    if (down) {
        held_buttons_.insert(button);
    } else {
        held_buttons_.erase(button);
    }
    queue_button(button, down);
    send_queued();
    if (!down) settle_if_nothing_held();
}

void XkbInputSynthesizer::settle_if_nothing_held() {
    if (held_buttons_.empty() && held_keys_.empty()) settle();
}

void XkbInputSynthesizer::press_key(std::string_view key_text) {
    press_text(key_text, [&] { return keysym_for_key_text(key_text); });
}

void XkbInputSynthesizer::release_key(std::string_view key_text) {
    release_text(key_text, [&] { return keysym_for_key_text(key_text); });
}

void XkbInputSynthesizer::press_text(std::string_view text, const std::function<std::uint32_t()>& keysym) {
    std::lock_guard lock(mutex_);
    if (const XkbStroke* held = held_keys_.held(text)) {
        // A held key types the character it was chosen for: after a layout or group switch (or a lock that moves
        // it to another level) the key that typed it goes up and the key that types it now goes down.
        XkbStroke now = stroke_for_keysym(keysym());
        if (now.keycode != held->keycode || now.modifiers != held->modifiers) {
            held_keys_.release(text, key_sender());
            held_keys_.press(text, now, key_sender());
        } else {
            held_keys_.press(text, *held, key_sender());
        }
    } else {
        held_keys_.press(text, stroke_for_keysym(keysym()), key_sender());
    }
    send_queued();
}

void XkbInputSynthesizer::release_text(std::string_view text, const std::function<std::uint32_t()>& keysym) {
    std::lock_guard lock(mutex_);
    check_alive();
    if (!held_keys_.release(text, key_sender())) {
        // Not held by us: a plain release of the key as the layout has it now.
        queue_key(stroke_for_keysym(keysym()).keycode, false);
    }
    send_queued();
    settle_if_nothing_held();
}

void XkbInputSynthesizer::tap_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    if (tapped_keysym_ == 0 || key_text != tapped_text_) {
        tapped_keysym_ = keysym_for_key_text(key_text);
        tapped_text_ = key_text;
    }
    held_keys_.tap(stroke_for_keysym(tapped_keysym_), key_sender());
    send_queued();  // a lost connection lets go of everything anyway
}

void XkbInputSynthesizer::press_vk(int vk) {
    press_text(vk_text(vk), [vk] { return keysym_for_vk(vk); });
}

void XkbInputSynthesizer::release_vk(int vk) {
    release_text(vk_text(vk), [vk] { return keysym_for_vk(vk); });
}

}  // namespace qn
