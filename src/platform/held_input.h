#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/mouse_button.h"

namespace qn {

// What the program holds down at this moment, in the codes it sent to the system: the one record that every
// release follows, whatever the layout, group or lock state has become since the press. It lives in memory that
// a guardian process can read after the program is gone, so it holds plain atomics only (no pointer, no
// allocation) and costs an atomic exchange per event; the one system call is the guardian's wake-up when a hold
// begins, after nothing was held.
//
// One synthesizer writes it (under its own lock); the key listener and the guardian read it, and the guardian
// clears it when it let go for a stopped program.
class HeldInput {
public:
    // Which system the codes belong to, so the guardian knows how to let go of them.
    enum class Backend : std::uint32_t { none = 0, x11 = 1, wlroots = 2, kwin = 3, windows = 4, portal = 5 };
    // X keycodes (8-255), evdev key codes (up to KEY_MAX 0x2ff), Windows virtual-key codes with 0x100 for extended
    // keys.
    static constexpr std::size_t KEY_CODES = 0x300;
    static constexpr std::size_t BUTTONS = 3;
    static constexpr std::size_t BORROWED = 256;

    void set_backend(Backend backend) { backend_.store(static_cast<std::uint32_t>(backend), relaxed); }
    Backend backend() const { return static_cast<Backend>(backend_.load(relaxed)); }

    // A key code the synthesizer sent down (before the event goes out) or up (once it went out).
    void set_key(std::uint32_t code, bool down) {
        if (code < KEY_CODES) mark(keys_[code], down);
    }
    bool key_down(std::uint32_t code) const { return code < KEY_CODES && keys_[code].load(relaxed) != 0; }
    void set_button(MouseButton button, bool down) { mark(buttons_[index(button)], down); }
    bool button_down(MouseButton button) const { return buttons_[index(button)].load(relaxed) != 0; }
    // An X keycode whose mapping the synthesizer changed for a character the layout lacks; put back at the end.
    void set_borrowed(std::uint32_t keycode, bool borrowed) {
        if (keycode < BORROWED) mark(borrowed_[keycode], borrowed);
    }
    bool borrowed(std::uint32_t keycode) const { return keycode < BORROWED && borrowed_[keycode].load(relaxed) != 0; }
    bool anything_held() const { return held_count_.load(std::memory_order_acquire) > 0; }
    void clear();

    // Counted up by the guardian each time it let go on the program's behalf while the program was stopped; the
    // program, continued, presses again what it still means to hold.
    std::uint32_t released_for_program() const { return released_for_program_.load(std::memory_order_acquire); }
    void note_released_for_program() { released_for_program_.fetch_add(1, std::memory_order_acq_rel); }

private:
    static constexpr std::memory_order relaxed = std::memory_order_relaxed;
    static std::size_t index(MouseButton button) { return static_cast<std::size_t>(button) % BUTTONS; }
    // A change of state only: a held key pressed again (Key Holder, every 20 ms) costs an exchange, no more.
    void mark(std::atomic<std::uint8_t>& slot, bool down) {
        const std::uint8_t now = down ? 1 : 0;
        if (slot.exchange(now, relaxed) == now) return;
        if (!down) {
            held_count_.fetch_sub(1, std::memory_order_acq_rel);
        } else if (held_count_.fetch_add(1, std::memory_order_acq_rel) == 0) {
            hold_began();
        }
    }
    // Wakes the guardian of the program's record (set_hold_began_notifier); nothing for other records.
    void hold_began() const;

    std::atomic<std::uint32_t> backend_{0};
    std::atomic<std::int32_t> held_count_{0};
    std::atomic<std::uint32_t> released_for_program_{0};
    std::array<std::atomic<std::uint8_t>, KEY_CODES> keys_{};
    std::array<std::atomic<std::uint8_t>, BUTTONS> buttons_{};
    std::array<std::atomic<std::uint8_t>, BORROWED> borrowed_{};
};

// The process's record, made once: in memory shared with the guardian when the program started one
// (install_program_held_input), a private one otherwise. Backends the program makes write here.
std::shared_ptr<HeldInput> program_held_input();
// Before any backend is made. `record` must outlive the process's use of it (shared memory that is never unmapped).
void install_program_held_input(HeldInput* record);
// Called, on the thread that pressed, when the program's record goes from holding nothing to holding something:
// one call per hold, not per event. Must not block; set before any backend is made.
void set_hold_began_notifier(void (*notify)());

}  // namespace qn
