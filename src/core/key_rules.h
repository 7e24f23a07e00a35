#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"

namespace qn {

// The key field an operation serves: "start", "stop" or "target".
enum class FieldType { start, stop, target };
std::string_view field_type_text(FieldType type);

// One key press in a key field: the key's symbol name and the character it types (either may be empty).
struct KeyEvent {
    std::string symbol;
    std::string character;
};

struct CaptureOutcome {
    enum class Kind { refused, stored, appended, ignored };
    Kind kind = Kind::ignored;
    std::string text;  // refused: the message; stored: what the field shows (key_shown in the language)
};

// The key text of a press in a key field, by the same rule the global listener names keys; empty for none.
KeyText key_text_of(const KeyEvent& event);

// All of these run on the UI thread; they write through the AppState's writers.
std::optional<std::string> check_duplicate(const AppState& state, std::string_view candidate, Mode mode,
                                           FieldType field);
CaptureOutcome capture_key(AppState& state, const KeyEvent& event, FieldType field);
void clear_single_hotkey(AppState& state, FieldType field);
std::optional<std::string> reset_single_hotkey(AppState& state, FieldType field);
void clear_holder(AppState& state);

}  // namespace qn
