/*
 * Maps modes to fixed texts and back, with mode_text() as the one table the other two functions
 * consult.
 */
#include "core/mode.h"

namespace qn {

std::string_view mode_text(Mode mode) {
    switch (mode) {
        case Mode::mouse_clicker:
            return "mouse_clicker";
        case Mode::mouse_holder:
            return "mouse_holder";
        case Mode::key_clicker:
            return "key_clicker";
        case Mode::key_holder:
            return "key_holder";
    }
    return "mouse_clicker";  // unreachable; keeps -Wreturn-type quiet for out-of-range casts
}

std::optional<Mode> mode_from_text(std::string_view text) {
    for (Mode mode : ALL_MODES) {
        // The match is exact and case-sensitive; unknown text gives none, not a default.
        if (mode_text(mode) == text) return mode;
    }
    return std::nullopt;
}

// Rewording a text can change this answer.
bool is_holder(Mode mode) { return mode_text(mode).find("holder") != std::string_view::npos; }

}  // namespace qn
