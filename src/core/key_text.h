#pragma once

#include <string>
#include <string_view>

namespace qn {

// A key as the system writes it: one character as typed (case kept) or a lower-case key name ("f6").
// UTF-8; the empty text means no key.
using KeyText = std::string;

// Unicode default case mappings of the whole text ("ß" upper-cases to "SS", "Ä" lower-cases to "ä").
std::string key_lower(std::string_view text);
std::string key_upper(std::string_view text);
// A key as the window shows it in `lang`: a named key by the name people know ("AltGr", "Leertaste"/"Space"),
// any other key text upper-cased ("f6" as "F6", "ß" as "SS"). Only for showing: matching uses the key text.
std::string key_shown(std::string_view text, std::string_view lang);
// Length in characters (code points), not bytes.
std::size_t key_length(std::string_view text);

}  // namespace qn
