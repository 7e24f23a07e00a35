#pragma once

#include <windows.h>

#include <string>

#include "platform/key_names.h"

namespace qn {

// dwExtraInfo of every event that WinInputSynthesizer sends, so hooks can tell our own input from the user's.
inline constexpr ULONG_PTR WIN_INJECTED_TAG = 0x514E4E45;  // "QNNE"

// A low-level hook's event is ours when Windows marks it injected and it carries our tag: a person's keyboard, and
// other programs' SendInput (on-screen keyboards, xdotool under Wine), are not.
inline bool win_is_own_input(bool injected, ULONG_PTR extra_info) { return injected && extra_info == WIN_INJECTED_TAG; }

// One key as SendInput and the low-level hook see it.
struct WinKeyStroke {
    WORD vk = 0;
    WORD scan = 0;
    bool extended = false;
    bool unicode = false;  // VK_PACKET: `scan` carries one UTF-16 code unit

    bool operator==(const WinKeyStroke&) const = default;
    auto operator<=>(const WinKeyStroke&) const = default;
};

// The table's entry for a key that the low-level hook reports. Left and right Shift differ only in their scan
// code; right Control and Alt, keypad Enter and the main-block navigation keys carry the extended flag.
const KeyName* win_key_by_event(DWORD vk, DWORD scan, bool extended);

// A named key with its scan code in `layout`, and the table's extended flag (games read the scan code only).
WinKeyStroke win_stroke_for_key(const KeyName& key, HKL layout);
// A virtual key with its scan code; extended where the layout or the table says so.
WinKeyStroke win_stroke_for_vk(int vk, HKL layout);

// The keyboard layout of the thread that owns the foreground window: the one the user is typing into.
HKL win_foreground_layout();

// How the listener finds the character of a key without eating a pending dead key.
enum class WinCharLookup {
    // ToUnicodeEx with flag bit 2: leaves the kernel's dead-key state alone (Windows 10 1607 and later).
    to_unicode,
    // MapVirtualKeyEx(MAPVK_VK_TO_CHAR): never touches dead-key state, but knows only the unshifted character
    // (letters follow Shift and Caps Lock); for older systems, where ToUnicodeEx would swallow a dead key.
    map_virtual_key,
};
WinCharLookup win_default_char_lookup();

// What the key types with the modifiers in `state` (a GetKeyboardState-style array), as UTF-8.
// Empty for a dead key and for a key that types nothing.
std::string win_typed_text(UINT vk, UINT scan, const BYTE (&state)[256], HKL layout, WinCharLookup lookup);

}  // namespace qn
