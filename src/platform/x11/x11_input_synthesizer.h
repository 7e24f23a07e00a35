#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/input_synthesizer.h"
#include "platform/own_input.h"

namespace qn {

// No X header here: its macros (None, Bool, Status) clash with other code that includes this.
using X11KeyCode = std::uint8_t;

class X11Connection;
class X11Keyboard;

// Synthetic input through XTest on a connection of its own. Remembers what it holds down and releases all of
// it when destroyed, so nothing stays pressed after the program ends.
class X11InputSynthesizer : public InputSynthesizer {
public:
    // Throws PlatformError when the display cannot be opened or has no XTest. Every event it sends is noted in
    // `own_input` first, when given.
    explicit X11InputSynthesizer(std::optional<std::string> display_name = std::nullopt,
                                 std::shared_ptr<OwnInputLog> own_input = nullptr);
    ~X11InputSynthesizer() override;
    X11InputSynthesizer(const X11InputSynthesizer&) = delete;
    X11InputSynthesizer& operator=(const X11InputSynthesizer&) = delete;

    void click_button(MouseButton button, int count) override;
    void press_button(MouseButton button) override;
    void release_button(MouseButton button) override;
    void press_key(std::string_view key_text) override;
    void release_key(std::string_view key_text) override;
    void tap_key(std::string_view key_text) override;
    void press_vk(int vk) override;
    void release_vk(int vk) override;

private:
    // A key as XTest presses it: its keycode and the modifier keys its shift level needs.
    struct Stroke {
        X11KeyCode keycode = 0;
        std::vector<X11KeyCode> modifiers;
    };

    Stroke stroke_for_text(std::string_view key_text);
    Stroke stroke_for_keysym(std::uint32_t keysym);
    // Queue the events; the caller flushes.
    void press_stroke(const Stroke& stroke);
    void release_stroke(const Stroke& stroke);
    void fake_key(X11KeyCode keycode, bool down);
    void fake_button(unsigned button, bool down);
    void hold_button(MouseButton button, bool down);
    void sync_keyboard();
    void rebuild_index();
    void flush();
    void check_alive() const;
    void release_everything();

    std::mutex mutex_;
    std::shared_ptr<OwnInputLog> own_input_;
    std::unique_ptr<X11Connection> connection_;
    std::unique_ptr<X11Keyboard> keyboard_;
    unsigned indexed_generation_ = 0;
    // When the keyboard's events were last read; see sync_keyboard().
    std::chrono::steady_clock::time_point synced_at_{};
    std::uint32_t indexed_layout_ = 0;
    // keysym -> the easiest way to type it on the current layout
    std::unordered_map<std::uint32_t, Stroke> index_;
    // modifier mask bit -> a key that sets it
    std::map<std::uint32_t, X11KeyCode> modifier_keys_;
    // Spare keycodes (no keysyms) borrowed for characters the layout lacks; restored at destruction.
    std::unordered_map<std::uint32_t, X11KeyCode> borrowed_;
    std::vector<X11KeyCode> spare_keycodes_;
    bool spares_found_ = false;
    // What we hold down: keycodes we pressed (with the modifiers each press added), modifier press counts,
    // buttons.
    std::map<X11KeyCode, Stroke> held_keys_;
    std::map<X11KeyCode, int> held_modifiers_;
    std::set<unsigned> held_buttons_;
};

}  // namespace qn
