#include "platform/x11/xkb_input_synthesizer.h"

namespace qn {

HeldKeys::Send XkbInputSynthesizer::key_sender() {
    return [this](std::uint32_t keycode, bool down) { send_key(keycode, down); };
}

void XkbInputSynthesizer::release_held() {
    held_keys_.release_all(key_sender());
    for (MouseButton button : held_buttons_) send_button(button, false);
    held_buttons_.clear();
}

void XkbInputSynthesizer::click_button(MouseButton button, int count) {
    std::lock_guard lock(mutex_);
    check_alive();
    for (int i = 0; i < count; ++i) {
        send_button(button, true);
        send_button(button, false);
    }
    if (count > 0) held_buttons_.erase(button);
    flush();
}

void XkbInputSynthesizer::press_button(MouseButton button) { hold_button(button, true); }

void XkbInputSynthesizer::release_button(MouseButton button) { hold_button(button, false); }

void XkbInputSynthesizer::hold_button(MouseButton button, bool down) {
    std::lock_guard lock(mutex_);
    check_alive();
    // A button already down stays down: no mouse presses it twice, and a compositor that counts presses (sway)
    // would keep the seat's button down after the one release that follows.
    if (down && held_buttons_.contains(button)) return;
    send_button(button, down);
    if (down) {
        held_buttons_.insert(button);
    } else {
        held_buttons_.erase(button);
    }
    flush();
}

void XkbInputSynthesizer::press_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    held_keys_.press(stroke_for_keysym(keysym_for_key_text(key_text)), key_sender());
    flush();
}

void XkbInputSynthesizer::release_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    held_keys_.release(stroke_for_keysym(keysym_for_key_text(key_text)), key_sender());
    flush();
}

void XkbInputSynthesizer::tap_key(std::string_view key_text) {
    std::lock_guard lock(mutex_);
    if (tapped_keysym_ == 0 || key_text != tapped_text_) {
        tapped_keysym_ = keysym_for_key_text(key_text);
        tapped_text_ = key_text;
    }
    held_keys_.tap(stroke_for_keysym(tapped_keysym_), key_sender());
    flush();  // a lost connection lets go of everything anyway
}

void XkbInputSynthesizer::press_vk(int vk) {
    std::lock_guard lock(mutex_);
    held_keys_.press(stroke_for_keysym(keysym_for_vk(vk)), key_sender());
    flush();
}

void XkbInputSynthesizer::release_vk(int vk) {
    std::lock_guard lock(mutex_);
    held_keys_.release(stroke_for_keysym(keysym_for_vk(vk)), key_sender());
    flush();
}

}  // namespace qn
