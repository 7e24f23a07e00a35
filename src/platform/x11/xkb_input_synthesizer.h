#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/held_input.h"
#include "platform/input_synthesizer.h"
#include "platform/x11/xkb_key_index.h"

namespace qn {

// What a synthesizer that types through an XKB keymap does the same whatever carries its events (XTest, Wayland
// virtual devices): each call's lock, look-up and flush, and the record of what it holds down. Each key text is
// released with the keycodes its press sent, and every keycode and button that is down stands in the HeldInput
// record (XKB keycodes) from before its press goes out until its release went out.
class XkbInputSynthesizer : public InputSynthesizer {
public:
    // `record` null: a private one.
    XkbInputSynthesizer(std::shared_ptr<HeldInput> record, HeldInput::Backend backend);

    void click_button(MouseButton button, int count) final;
    void press_button(MouseButton button) final;
    void release_button(MouseButton button) final;
    void press_key(std::string_view key_text) final;
    void release_key(std::string_view key_text) final;
    void tap_key(std::string_view key_text) final;
    void press_vk(int vk) final;
    void release_vk(int vk) final;

    // For a program that ended without letting go: releases every key and button that `left`, its record, holds.
    virtual void let_go_of(const HeldInput& left);

protected:
    // Each queues one event; flush() sends what is queued. All are called with mutex_ held.
    virtual void send_key(std::uint32_t keycode, bool down) = 0;
    virtual void send_button(MouseButton button, bool down) = 0;
    // Throws InputError when the keysym cannot be typed.
    virtual XkbStroke stroke_for_keysym(std::uint32_t keysym) = 0;
    virtual void check_alive() const = 0;
    virtual void flush() = 0;
    // Waits until the system has what was sent. Called when the last held key or button went up: a stop is
    // often the program's last act, and its releases must be in before the program ends.
    virtual void settle() {}

    // Releases every held key and button and sends them: for the destructor, while the connection still works.
    void release_held();
    // flush(), then the releases that went out leave the record.
    void send_queued();
    // Whether a held key keeps the keycode down.
    bool holds_keycode(std::uint32_t keycode) const { return held_keys_.needs(keycode); }

    std::mutex mutex_;
    std::shared_ptr<HeldInput> record_;

private:
    void hold_button(MouseButton button, bool down);
    void settle_if_nothing_held();
    // A key held under `text`, whose keysym is looked up only when the text is not held yet.
    void press_text(std::string_view text, const std::function<std::uint32_t()>& keysym);
    void release_text(std::string_view text, const std::function<std::uint32_t()>& keysym);
    void queue_key(std::uint32_t keycode, bool down);
    void queue_button(MouseButton button, bool down);
    HeldKeys::Send key_sender();

    HeldKeys held_keys_;
    std::vector<std::uint32_t> released_keys_;
    std::vector<MouseButton> released_buttons_;
    std::set<MouseButton> held_buttons_;
    // The Key Clicker taps one key over and over: its keysym is looked up once.
    std::string tapped_text_;
    std::uint32_t tapped_keysym_ = 0;
};

}  // namespace qn
