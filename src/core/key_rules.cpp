#include "core/key_rules.h"

#include "core/key_text.h"
#include "platform/key_names.h"
#include "text/locales.h"

namespace qn {
namespace {

// Both languages use the German type words.
constexpr std::string_view TYPE_START = "START";
constexpr std::string_view TYPE_STOP = "STOPP";

std::size_t key_slot(FieldType field) { return field == FieldType::start ? START_KEY : STOP_KEY; }

std::string conflict(const AppState& state, std::string_view message_key, std::string_view lower_key) {
    const std::string shown = key_shown(lower_key, state.current_lang);
    return fill(tr(state.current_lang, message_key), {{"key", shown}});
}

std::string mode_conflict(const AppState& state, Mode holder, std::string_view type, std::string_view lower_key) {
    const std::string shown = key_shown(lower_key, state.current_lang);
    const std::string tab_key = "tab_" + std::string(mode_text(holder));
    return fill(tr(state.current_lang, "err_dup_mode"),
                {{"key", shown}, {"mode", tr(state.current_lang, tab_key)}, {"type", type}});
}

}  // namespace

// The function-key name wins over the character that some toolkits also report for it; otherwise a key that
// types a visible character is that character (case kept), and any other key goes by its lower-case name, the
// same rule the global listener follows, so a key gives one text in a field and system-wide.
KeyText key_text_of(const KeyEvent& event) {
    std::string name = key_lower(event.symbol);
    if (key_length(name) > 1 && name.starts_with('f')) return name;
    if (auto character = character_key_text(event.character)) return *character;
    return name;
}

std::string_view field_type_text(FieldType type) {
    switch (type) {
        case FieldType::start:
            return "start";
        case FieldType::stop:
            return "stop";
        case FieldType::target:
            return "target";
    }
    return "target";
}

std::optional<std::string> check_duplicate(const AppState& state, std::string_view candidate, Mode mode,
                                           FieldType field) {
    if (candidate.empty()) return std::nullopt;
    const std::string k = key_lower(candidate);

    // Order matters: the first conflict found names the message, modes in order, start key before stop key.
    // Start and stop keys are compared as stored; a stored upper-case key is never matched here.
    for (Mode other : ALL_MODES) {
        const HotkeyPair& pair = state.hotkeys[mode_index(other)];
        if (other == mode) {
            if (field == FieldType::start && pair[STOP_KEY] == k) return conflict(state, "err_dup_stop", k);
            if (field == FieldType::stop && pair[START_KEY] == k) return conflict(state, "err_dup_start", k);
            continue;
        }
        if (pair[START_KEY] == k) return mode_conflict(state, other, TYPE_START, k);
        if (pair[STOP_KEY] == k) return mode_conflict(state, other, TYPE_STOP, k);
    }
    if (field != FieldType::target && key_lower(state.target_key) == k) return conflict(state, "err_dup_action", k);
    for (const KeyText& held : state.holder_keys) {
        if (key_lower(held) == k) return conflict(state, "err_dup_list", k);
    }
    return std::nullopt;
}

CaptureOutcome capture_key(AppState& state, const KeyEvent& event, FieldType field) {
    const KeyText key = key_text_of(event);
    if (key.empty()) return {CaptureOutcome::Kind::ignored, {}};
    if (auto message = check_duplicate(state, key, state.current_tab, field)) {
        return {CaptureOutcome::Kind::refused, std::move(*message)};
    }
    if (field == FieldType::target) {
        if (state.current_tab == Mode::key_holder) {
            state.append_holder_key(key);
            return {CaptureOutcome::Kind::appended, {}};
        }
        if (state.current_tab == Mode::key_clicker) state.set_target_key(key);
    } else {
        // Global keys arrive lower-cased and are compared exactly: a start or stop key typed with Shift or Caps
        // Lock would never fire if it kept its capital.
        state.set_hotkey(state.current_tab, key_slot(field), key_lower(key));
    }
    return {CaptureOutcome::Kind::stored, key_shown(key, state.current_lang)};
}

void clear_single_hotkey(AppState& state, FieldType field) {
    state.set_hotkey(state.current_tab, key_slot(field), KeyText{});
}

std::optional<std::string> reset_single_hotkey(AppState& state, FieldType field) {
    const std::size_t slot = key_slot(field);
    const KeyText& built_in = DEFAULT_HOTKEYS[mode_index(state.current_tab)][slot];
    if (auto message = check_duplicate(state, built_in, state.current_tab, field)) return message;
    state.set_hotkey(state.current_tab, slot, built_in);
    return std::nullopt;
}

void clear_holder(AppState& state) { state.clear_holder_keys(); }

}  // namespace qn
