#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace qn {

enum class Mode { mouse_clicker, mouse_holder, key_clicker, key_holder };

inline constexpr std::array<Mode, 4> ALL_MODES{Mode::mouse_clicker, Mode::mouse_holder, Mode::key_clicker,
                                               Mode::key_holder};

// "mouse_clicker", "mouse_holder", "key_clicker", "key_holder"
std::string_view mode_text(Mode mode);
std::optional<Mode> mode_from_text(std::string_view text);
// The holder modes are those whose text contains "holder".
bool is_holder(Mode mode);
inline constexpr std::size_t mode_index(Mode mode) { return static_cast<std::size_t>(mode); }

}  // namespace qn
