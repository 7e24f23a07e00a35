#include "platform/x11/xkb_key_index.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/key_names.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

bool is_modifier_keysym(xkb_keysym_t sym) {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || sym == XKB_KEY_ISO_Level3_Shift ||
           sym == XKB_KEY_ISO_Level5_Shift;
}

}  // namespace

XkbKeyIndex index_keymap(xkb_keymap* keymap, std::uint32_t layout_wanted, std::uint32_t max_keycode) {
    XkbKeyIndex index;
    xkb_keycode_t min = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(keymap), 8);
    xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), max_keycode);
    auto layout_of = [&](xkb_keycode_t kc) -> std::optional<xkb_layout_index_t> {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, kc);
        if (layouts == 0) return std::nullopt;
        return layout_wanted < layouts ? layout_wanted : layout_wanted % layouts;
    };

    // Which modifier each modifier key sets, found by pressing it on a scratch state.
    xkb_state* scratch = xkb_state_new(keymap);
    for (xkb_keycode_t kc = min; kc <= max; ++kc) {
        auto layout = layout_of(kc);
        const xkb_keysym_t* syms = nullptr;
        if (!layout || xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, 0, &syms) != 1) continue;
        if (!is_modifier_keysym(syms[0])) continue;
        xkb_state_update_key(scratch, kc, XKB_KEY_DOWN);
        xkb_mod_mask_t mask = xkb_state_serialize_mods(scratch, XKB_STATE_MODS_DEPRESSED);
        xkb_state_update_key(scratch, kc, XKB_KEY_UP);
        for (std::uint32_t bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
            if (mask & bit) index.modifier_keys.try_emplace(bit, kc);
        }
    }
    xkb_state_unref(scratch);

    // Lower levels first, so a keysym is typed with as few modifiers as the layout allows.
    for (xkb_level_index_t level = 0; level < 8; ++level) {
        for (xkb_keycode_t kc = min; kc <= max; ++kc) {
            auto layout = layout_of(kc);
            if (!layout || level >= xkb_keymap_num_levels_for_key(keymap, kc, *layout)) continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, kc, *layout, level, &syms) != 1) continue;
            if (index.strokes.contains(syms[0])) continue;
            xkb_mod_mask_t masks[8] = {};
            std::size_t count = xkb_keymap_key_get_mods_for_level(keymap, kc, *layout, level, masks, 8);
            if (level == 0 && count == 0) count = 1;  // level 1 of a one-level key: no modifiers
            for (std::size_t i = 0; i < count; ++i) {
                XkbStroke stroke{kc, {}};
                bool typeable = true;
                for (std::uint32_t bit = 1; bit != 0 && bit <= masks[i]; bit <<= 1) {
                    if (!(masks[i] & bit)) continue;
                    auto it = index.modifier_keys.find(bit);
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
    return index;
}

void HeldKeys::press(const XkbStroke& stroke, const Send& send) {
    if (keys_.try_emplace(stroke.keycode, stroke).second) {
        for (std::uint32_t modifier : stroke.modifiers) {
            if (modifiers_[modifier]++ == 0 && !keys_.contains(modifier)) send(modifier, true);
        }
    }
    send(stroke.keycode, true);
}

void HeldKeys::release(const XkbStroke& stroke, const Send& send) {
    send(stroke.keycode, false);
    auto it = keys_.find(stroke.keycode);
    if (it == keys_.end()) return;
    const std::vector<std::uint32_t> modifiers = std::move(it->second.modifiers);
    keys_.erase(it);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) {
        auto held = modifiers_.find(*m);
        if (held != modifiers_.end() && --held->second == 0) {
            if (!keys_.contains(*m)) send(*m, false);
            modifiers_.erase(held);
        }
    }
}

void HeldKeys::tap(const XkbStroke& stroke, const Send& send) {
    if (stroke.modifiers.empty() && !keys_.contains(stroke.keycode)) {
        send(stroke.keycode, true);
        send(stroke.keycode, false);
        return;
    }
    press(stroke, send);
    release(stroke, send);
}

void HeldKeys::release_all(const Send& send) {
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) send(it->first, false);
    for (auto it = modifiers_.rbegin(); it != modifiers_.rend(); ++it) {
        if (!keys_.contains(it->first)) send(it->first, false);
    }
    keys_.clear();
    modifiers_.clear();
}

std::uint32_t keysym_for_key_text(std::string_view key_text) {
    std::uint32_t keysym = 0;
    if (utf8_length(key_text) == 1) {
        auto cp = utf8_first_code_point(key_text);
        if (!cp || utf8_from_code_point(*cp) != key_text) throw InputError("Malformed key text.");
        keysym = xkb_utf32_to_keysym(*cp);
    } else if (const KeyName* key = find_key_by_name(key_text)) {
        keysym = key->keysym;
    }
    if (keysym == 0) throw InputError("Unknown key \"" + std::string(key_text) + "\".");
    return keysym;
}

std::uint32_t keysym_for_vk(int vk) {
    if (const KeyName* key = find_key_by_vk(vk)) return key->keysym;
    // Letters and digits have no entry of their own: their virtual-key codes are their ASCII codes.
    if (vk >= '0' && vk <= '9') return static_cast<std::uint32_t>(vk);
    if (vk >= 'A' && vk <= 'Z') return static_cast<std::uint32_t>(vk - 'A' + 'a');
    throw InputError("No key for the virtual-key code " + std::to_string(vk) + ".");
}

}  // namespace qn
