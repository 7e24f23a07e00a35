#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

struct xkb_keymap;

namespace qn {

// A key as a synthesizer presses it: its XKB keycode and the modifier keys its shift level needs.
struct XkbStroke {
    std::uint32_t keycode = 0;
    std::vector<std::uint32_t> modifiers;
};

struct XkbKeyIndex {
    // keysym -> the easiest way to type it on the layout
    std::unordered_map<std::uint32_t, XkbStroke> strokes;
    // modifier mask bit -> a key that sets it
    std::map<std::uint32_t, std::uint32_t> modifier_keys;
};

// The keys a synthesizer holds down: each pressed key with the modifiers its press added, and how many held keys
// need each modifier. A key pressed again (as the holder modes do) does not press its modifiers twice; a modifier
// that is also held as a key of its own ("shift_l" in a held list) stays down until that key is let go.
class HeldKeys {
public:
    using Send = std::function<void(std::uint32_t keycode, bool down)>;
    void press(const XkbStroke& stroke, const Send& send);
    void release(const XkbStroke& stroke, const Send& send);
    // A press and its release. A key that needs no modifier and is not held goes down and up and leaves nothing to
    // note: the Key Clicker does this at every step.
    void tap(const XkbStroke& stroke, const Send& send);
    // Lets go of every key, then of every modifier still down.
    void release_all(const Send& send);

private:
    std::map<std::uint32_t, XkbStroke> keys_;
    std::map<std::uint32_t, int> modifiers_;
};

// Every keysym of `layout` (keycodes up to `max_keycode`), each with the fewest modifiers the layout allows.
XkbKeyIndex index_keymap(xkb_keymap* keymap, std::uint32_t layout, std::uint32_t max_keycode);

// The keysym of a key text: one character as typed, or a name of the shared key-name table. Throws InputError.
std::uint32_t keysym_for_key_text(std::string_view key_text);
// A Windows virtual-key code through the shared key-name table. Throws InputError.
std::uint32_t keysym_for_vk(int vk);

}  // namespace qn
