#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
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

// The keys a synthesizer holds down, each under the key text that asked for it, with the stroke that was sent for
// it: a release sends what the press sent, whatever the layout, group or lock state has become since. A keycode
// goes down with the first held key that needs it (as its key, or as a modifier of its stroke) and up with the
// last, so a modifier that is also held as a key of its own ("shift_l" in a held list) stays down until that key
// is let go, and two texts on one key ("a" and "A") share it.
class HeldKeys {
public:
    using Send = std::function<void(std::uint32_t keycode, bool down)>;
    // A key already held goes down again with the stroke of its first press (a held key pressed anew, as a keyboard
    // repeats it); the first press also presses the modifiers its stroke needs.
    void press(std::string_view text, const XkbStroke& stroke, const Send& send);
    // Sends the release of what the text's press sent; false when the text is not held, and nothing is sent.
    bool release(std::string_view text, const Send& send);
    // A press and its release. A key that needs no modifier and is not held goes down and up and leaves nothing to
    // note: the Key Clicker does this at every step.
    void tap(const XkbStroke& stroke, const Send& send);
    // The stroke of a held text, or null.
    const XkbStroke* held(std::string_view text) const;
    // Whether a held key still needs the keycode down.
    bool needs(std::uint32_t keycode) const { return needed_.contains(keycode); }
    bool empty() const { return keys_.empty(); }
    // Lets go of every key, then of every modifier still down.
    void release_all(const Send& send);

private:
    void down(std::uint32_t keycode, const Send& send, bool again);
    void up(std::uint32_t keycode, const Send& send);

    std::map<std::string, XkbStroke, std::less<>> keys_;
    std::map<std::uint32_t, int> needed_;  // keycode -> how many held keys need it down
};

// Every keysym of `layout` (keycodes up to `max_keycode`), each with the fewest modifiers the layout allows while
// the modifiers `locked` are locked: with CapsLock on, "a" takes Shift and "A" none, so each types itself.
XkbKeyIndex index_keymap(xkb_keymap* keymap, std::uint32_t layout, std::uint32_t max_keycode, std::uint32_t locked = 0);

// The keysym of a key text: one character as typed, or a name of the shared key-name table. Throws InputError.
std::uint32_t keysym_for_key_text(std::string_view key_text);
// A Windows virtual-key code through the shared key-name table. Throws InputError.
std::uint32_t keysym_for_vk(int vk);

}  // namespace qn
