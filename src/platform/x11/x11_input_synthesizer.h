#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/own_input.h"
#include "platform/x11/xkb_input_synthesizer.h"

namespace qn {

// No X header here: its macros (None, Bool, Status) clash with other code that includes this.
using X11KeyCode = std::uint8_t;

class X11Connection;
class X11Keyboard;
}  // namespace qn
struct xcb_connection_t;
namespace qn {

// Synthetic input through XTest on a connection of its own. Remembers what it holds down and releases all of
// it when destroyed, so nothing stays pressed after the program ends.
class X11InputSynthesizer : public XkbInputSynthesizer {
public:
    // Throws PlatformError when the display cannot be opened or has no XTest. Every event it sends is noted in
    // `own_input` first, when given. What it holds stands in `held` (a private record when null).
    explicit X11InputSynthesizer(std::optional<std::string> display_name = std::nullopt,
                                 std::shared_ptr<OwnInputLog> own_input = nullptr,
                                 std::shared_ptr<HeldInput> held = nullptr);
    ~X11InputSynthesizer() override;
    X11InputSynthesizer(const X11InputSynthesizer&) = delete;
    X11InputSynthesizer& operator=(const X11InputSynthesizer&) = delete;

    // Also gives back the keycodes that `left` borrowed.
    void let_go_of(const HeldInput& left) override;

private:
    void send_key(std::uint32_t keycode, bool down) override;
    void send_button(MouseButton button, bool down) override;
    XkbStroke stroke_for_keysym(std::uint32_t keysym) override;
    void check_alive() const override;
    void flush() override;
    void settle() override;
    void sync_keyboard();
    void rebuild_index();
    // After a keymap change: forgets the borrowed keycodes that no longer carry what we put there.
    void check_borrowed();

    std::shared_ptr<OwnInputLog> own_input_;
    std::unique_ptr<X11Connection> connection_;
    xcb_connection_t* xcb_ = nullptr;  // connection_'s own, for the events sent
    std::unique_ptr<X11Keyboard> keyboard_;
    unsigned indexed_generation_ = 0;
    // When the keyboard's events were last read; see sync_keyboard().
    CoarseClock::time_point synced_at_{};
    std::uint32_t indexed_layout_ = 0;
    std::uint32_t indexed_locks_ = 0;
    // keysym -> the easiest way to type it on the current layout
    std::unordered_map<std::uint32_t, XkbStroke> index_;
    // Spare keycodes (no keysyms) borrowed for characters the layout lacks; restored at destruction.
    std::unordered_map<std::uint32_t, X11KeyCode> borrowed_;
    std::vector<X11KeyCode> spare_keycodes_;
    bool spares_found_ = false;
};

}  // namespace qn
