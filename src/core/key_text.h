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
// Length in characters (code points), not bytes.
std::size_t key_length(std::string_view text);

}  // namespace qn
