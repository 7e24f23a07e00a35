#pragma once

#include <optional>
#include <string_view>

namespace qn {

// The name a person knows for a named key ("shift_l", "iso_level3_shift", "page_up"), as keyboards and desktops
// of that language label it: "Shift links"/"Left Shift", "AltGr", "Bild↑"/"Page Up". Only what the window shows;
// the key text itself stays as the system writes it. None for a name without a label (a function key, whose key
// text upper-cased is already its name, or a key only some keyboards have).
std::optional<std::string_view> key_label(std::string_view lang, std::string_view key_name);

}  // namespace qn
