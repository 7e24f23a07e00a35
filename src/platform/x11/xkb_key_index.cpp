/*
 * Turns a keymap into a table from keysyms to keystrokes, turns key texts and virtual-key codes
 * into the keysyms that index that table, and keeps count of which keycodes are held down. A
 * keysym found by either look-up leads through the table to a stroke, and HeldKeys turns the
 * stroke into single up and down events through the callback it is given. The table is fixed to
 * one layout and one lock state, so a change of either needs a new index, while held strokes are
 * copies and outlive the old one.
 */
#include "platform/x11/xkb_key_index.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/key_names.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

// X11 numbers Shift_L to Hyper_R in one run, which takes in Caps_Lock and Shift_Lock but not
// Num_Lock; the ISO level shifts lie outside it and are named one by one. A modifier that only
// Num_Lock sets therefore gets no key in the index.
bool is_modifier_keysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_ISO_Level5_Shift;
}

}  // namespace

XkbKeyIndex index_keymap(xkb_keymap* keymap, std::uint32_t layout_wanted, std::uint32_t max_keycode,
                         std::uint32_t locked) {
    XkbKeyIndex index;
    // X11 keycodes start at 8.
    xkb_keycode_t min = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), max_keycode);
    auto layout_of = [&](xkb_keycode_t kc) -> std::optional<xkb_layout_index_t> {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
        if (layouts == 0) return std::nullopt;
        // A key with fewer layouts than the wanted one wraps round: layout 2 on a key with two
        // layouts reads its layout 0.
        return layout_wanted < layouts ? layout_wanted : layout_wanted % layouts;
    };

    // Which modifier each modifier key sets, found by pressing it on a scratch state.
    xkb_state* scratch = xkb_state_new(keymap);
    for (xkb_keycode_t kc = min; kc <= max; ++kc) {
        auto layout = layout_of(kc);
        const xkb_keysym_t* syms = nullptr;
        if (!layout || xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, 0, &syms) != 1) continue;
        if (!is_modifier_keysym(syms[0])) continue;
        // Only the depressed modifiers are read, so a lock key pressed earlier, whose lock
        // outlasts its release, does not show up in the mask of the next key.
        xkb_state_update_key(scratch, kc, XKB_KEY_DOWN);
        xkb_mod_mask_t mask = xkb_state_serialize_mods(scratch, XKB_STATE_MODS_DEPRESSED);
        xkb_state_update_key(scratch, kc, XKB_KEY_UP);
        // Shifting the top bit out leaves 0, and the test for 0 ends the loop then. A mask of 5
        // records the key for bits 1 and 4; the lowest keycode that sets a bit keeps it.
        for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
            if (mask & bit) index.modifier_keys.try_emplace(bit, kc);
        }
    }

    // Whether `mods` pressed with the locked modifiers reach `level`: CapsLock and NumLock move the letters and the
    // keypad a level, and Shift then moves them back.
    const xkb_mod_index_t shift_index = xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_SHIFT);
    const xkb_mod_mask_t shift = shift_index == XKB_MOD_INVALID ? 0 : (1U << shift_index);
    // Overwrites the whole modifier state of the scratch, so nothing left by the presses above
    // counts. With no locks the masks from the keymap hold as they are.
    auto reaches = [&](xkb_keycode_t kc, xkb_layout_index_t layout, xkb_level_index_t level, xkb_mod_mask_t mods) {
        if (locked == 0) return true;
        xkb_state_update_mask(scratch, mods, 0, locked, 0, 0, layout);
        return xkb_state_key_get_level(scratch, kc, layout) == level;
    };

    // Lower levels first, so a keysym is typed with as few modifiers as the layout allows.
    for (xkb_level_index_t level = 0; level < 8; ++level) {
        for (xkb_keycode_t kc = min; kc <= max; ++kc) {
            auto layout = layout_of(kc);
            if (!layout || level >= xkb_keymap_num_levels_for_key(keymap, kc, *layout)) continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, level, &syms) != 1) continue;
            // The first stroke found stays: a keysym at level 0 of keycode 40 beats the same one
            // at level 1 of keycode 10.
            if (index.strokes.contains(syms[0])) continue;
            xkb_mod_mask_t masks[8] = {};
            std::size_t count = xkb_keymap_key_get_mods_for_level(keymap, kc, *layout, level, masks, 8);
            if (level == 0 && count == 0) count = 1;  // level 1 of a one-level key: no modifiers
            for (std::size_t i = 0; i < count; ++i) {
                xkb_mod_mask_t mods = masks[i];
                if (!reaches(kc, *layout, level, mods)) {
                    // With CapsLock on, "a" (mask 0) lands on level 1, so Shift is added; "A"
                    // (mask Shift) lands on level 0, so Shift is taken away.
                    mods ^= shift;
                    if (!reaches(kc, *layout, level, mods)) continue;
                }
                XkbStroke stroke{kc, {}};
                bool typeable = true;
                for (std::uint32_t bit = 1; bit != 0 && bit <= mods; bit <<= 1) {
                    if (!(mods & bit)) continue;
                    auto it = index.modifier_keys.find(bit);
                    // One modifier without a key rules out this mask only; the next mask is tried,
                    // and if all fail the keysym stays open for a later key or level.
                    if (it == index.modifier_keys.end()) {
                        typeable = false;
                        break;
                    }
                    stroke.modifiers.push_back(it->second);
                }
                if (typeable) {
                    index.strokes.emplace(syms[0], std::move(stroke));
                    break;
                }
            }
        }
    }
    xkb_state_unref(scratch);
    return index;
}

// The count rises either way; `again` only decides whether a keycode already down gets another
// press event. Modifiers pass false, the key itself true.
void HeldKeys::down(std::uint32_t keycode, const Send& send, bool again) {
    if (needed_[keycode]++ == 0 || again) send(keycode, true);
}

// Only the step from 1 to 0 sends a release. A keycode without a count is ignored.
void HeldKeys::up(std::uint32_t keycode, const Send& send) {
    auto it = needed_.find(keycode);
    if (it == needed_.end()) return;
    if (--it->second == 0) {
        needed_.erase(it);
        send(keycode, false);
    }
}

void HeldKeys::press(std::string_view text, const XkbStroke& stroke, const Send& send) {
    if (auto it = keys_.find(text); it != keys_.end()) {
        // The count stays as it is, so one release ends any number of repeats. The new stroke is
        // ignored: to change it, release the text first.
        send(it->second.keycode, true);
        return;
    }
    auto& held = keys_.emplace(std::string(text), stroke).first->second;
    for (std::uint32_t modifier : held.modifiers) down(modifier, send, false);
    down(held.keycode, send, true);
}

bool HeldKeys::release(std::string_view text, const Send& send) {
    auto it = keys_.find(text);
    if (it == keys_.end()) return false;
    // Taken out before the erase, which destroys the entry.
    const XkbStroke stroke = std::move(it->second);
    keys_.erase(it);
    up(stroke.keycode, send);
    // Undoes the press backwards: modifiers 50 and 108 with key 38 go down as 50, 108, 38 and up
    // as 38, 108, 50.
    for (auto m = stroke.modifiers.rbegin(); m != stroke.modifiers.rend(); ++m) up(*m, send);
    return true;
}

void HeldKeys::tap(const XkbStroke& stroke, const Send& send) {
    if (stroke.modifiers.empty() && !needed_.contains(stroke.keycode)) {
        send(stroke.keycode, true);
        send(stroke.keycode, false);
        return;
    }
    // Through the counts, a tap leaves held keys alone: a key with count 1 goes to 2 and back to
    // 1, which sends a press but no release.
    for (std::uint32_t modifier : stroke.modifiers) down(modifier, send, false);
    down(stroke.keycode, send, true);
    up(stroke.keycode, send);
    for (auto m = stroke.modifiers.rbegin(); m != stroke.modifiers.rend(); ++m) up(*m, send);
}

// The pointer leads into the map and dangles once that text is released.
const XkbStroke* HeldKeys::held(std::string_view text) const {
    auto it = keys_.find(text);
    return it == keys_.end() ? nullptr : &it->second;
}

void HeldKeys::release_all(const Send& send) {
    // Keys first, then the modifiers they needed: a key released while its Shift is still down stays the key
    // it was pressed as.
    std::vector<std::uint32_t> modifiers;
    for (const auto& [text, stroke] : keys_)
        modifiers.insert(modifiers.end(), stroke.modifiers.begin(), stroke.modifiers.end());
    // Each keycode is sent once whatever its count, past up(), which would send nothing for a
    // count of 2. One that is both a held key and another key's modifier waits for the second
    // loop.
    for (auto it = needed_.rbegin(); it != needed_.rend(); ++it) {
        if (std::find(modifiers.begin(), modifiers.end(), it->first) == modifiers.end()) send(it->first, false);
    }
    for (auto it = needed_.rbegin(); it != needed_.rend(); ++it) {
        if (std::find(modifiers.begin(), modifiers.end(), it->first) != modifiers.end()) send(it->first, false);
    }
    keys_.clear();
    needed_.clear();
}

std::uint32_t keysym_for_key_text(std::string_view key_text) {
    std::uint32_t keysym = 0;
    if (utf8_length(key_text) == 1) {
        auto cp = utf8_first_code_point(key_text);
        // Encoding the code point again must give back the same bytes, or the text was not proper
        // UTF-8 for it.
        if (!cp || utf8_from_code_point(*cp) != key_text) throw InputError("Malformed key text.");
        // Gives 0 for a character without a keysym, which ends in the same error as an unknown
        // name.
        keysym = xkb_utf32_to_keysym(*cp);
    } else if (const KeyName* key = find_key_by_name(key_text)) {
        keysym = key->keysym;
    }
    if (keysym == 0) throw InputError("Unknown key \"" + std::string(key_text) + "\".");
    return keysym;
}

std::uint32_t keysym_for_vk(int vk) {
    // The table comes first, so an entry there wins over the plain letter and digit codes below.
    if (const KeyName* key = find_key_by_vk(vk)) return key->keysym;
    // Letters and digits have no entry of their own: their virtual-key codes are their ASCII codes.
    if (vk >= '0' && vk <= '9') return static_cast<std::uint32_t>(vk);
    // Code 65 ("A") becomes 97 ("a"): the lower-case keysym, which needs no Shift on a usual
    // layout.
    if (vk >= 'A' && vk <= 'Z') return static_cast<std::uint32_t>(vk - 'A' + 'a');
    throw InputError("No key for the virtual-key code " + std::to_string(vk) + ".");
}

}  // namespace qn
