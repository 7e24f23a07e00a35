#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qn {

// One named key: the name the system writes ("f6", "shift_l"), its X keysym, its Windows virtual-key code,
// whether Windows sends it with the extended flag, and the Qt key the window falls back on where no native
// key code is available. The listener, the synthesizer and the window's key capture all go through this one
// table, so a key captured in a field and the same key pressed anywhere give the same key text.
struct KeyName {
    std::string_view name;
    std::uint32_t keysym;
    int vk;
    bool extended;
    int qt_key;  // 0 where Qt has no key of its own (or shares it with another entry)
};

std::span<const KeyName> key_name_table();

// Accepts the canonical names and the aliases "enter", "prior", "next", "page_up", "page_down".
const KeyName* find_key_by_name(std::string_view name);
const KeyName* find_key_by_keysym(std::uint32_t keysym);
const KeyName* find_key_by_vk(int vk);
const KeyName* find_key_by_qt(int qt_key);

// The one rule for naming a key press: a key that types one printable character that is not white space is a
// character key, and its key text is that character; any other key is named by the table. Returns the
// character itself, or std::nullopt when the key must be named instead.
std::optional<std::string> character_key_text(std::string_view typed_utf8);

// Number of Unicode code points in well-formed UTF-8 (no ICU here: the Windows cross build has none).
std::size_t utf8_length(std::string_view text);
// The first code point of UTF-8 text, or std::nullopt for empty or malformed text.
std::optional<char32_t> utf8_first_code_point(std::string_view text);
std::string utf8_from_code_point(char32_t cp);

}  // namespace qn
