/*
 * Changes the settings under state_lock and works out the click interval and its faults from them
 * on demand. Each writer holds the lock for its one change, so another thread reading under it
 * never meets a half-written string. The derived readers take no lock and store nothing, so
 * switching current_lang changes how the same interval texts are read.
 */
#include "core/app_state.h"

#include <algorithm>
#include <cmath>

#include "core/time_values.h"
#include "text/locales.h"

namespace qn {

// Rows must keep the order of Mode, whose value is the index: key_clicker is 2, giving f10 and
// f11.
const HotkeyTable DEFAULT_HOTKEYS{{
    {"f6", "f7"},    // mouse_clicker
    {"f8", "f9"},    // mouse_holder
    {"f10", "f11"},  // key_clicker
    {"f3", "f4"},    // key_holder
}};

namespace {

// std::mutex is not recursive, so a caller already holding state_lock must not come through here.
template <typename T, typename V>
void locked_set(std::mutex& lock, T& field, V&& value) {
    std::lock_guard guard(lock);
    field = std::forward<V>(value);
}

}  // namespace

void AppState::set_current_tab(Mode mode) { locked_set(state_lock, current_tab, mode); }
void AppState::set_current_lang(std::string lang) { locked_set(state_lock, current_lang, std::move(lang)); }

void AppState::set_hotkey(Mode mode, std::size_t which, KeyText key) {
    std::lock_guard guard(state_lock);
    // An empty key clears the slot; at() throws for a `which` above 1.
    hotkeys.at(mode_index(mode)).at(which) = std::move(key);
}

void AppState::set_target_key(KeyText key) {
    if (key.empty()) return;  // the action key is never empty
    locked_set(state_lock, target_key, std::move(key));
}

void AppState::append_holder_key(KeyText key) {
    if (key.empty()) return;  // an empty held key would press nothing and show as a blank in the list
    std::lock_guard guard(state_lock);
    holder_keys.push_back(std::move(key));
}

void AppState::clear_holder_keys() {
    std::lock_guard guard(state_lock);
    holder_keys.clear();
}

void AppState::set_interval_h(std::string text) { locked_set(state_lock, interval_h, std::move(text)); }
void AppState::set_interval_m(std::string text) { locked_set(state_lock, interval_m, std::move(text)); }
void AppState::set_interval_s(std::string text) { locked_set(state_lock, interval_s, std::move(text)); }
void AppState::set_interval_ms(std::string text) { locked_set(state_lock, interval_ms, std::move(text)); }
void AppState::set_mouse_btn_text(std::string text) { locked_set(state_lock, mouse_btn_text, std::move(text)); }

void AppState::set_hold_duration(double seconds) {
    if (std::isnan(seconds)) return;  // no range to clamp it into; keep the last good value
    // 0.05 becomes 0.1, and infinity becomes 3600.
    locked_set(state_lock, hold_duration, std::clamp(seconds, HOLD_MIN, HOLD_MAX));
}

std::optional<double> AppState::get_interval() const {
    // Without qn:: the name would find this member, which takes no arguments.
    return qn::get_interval(interval_h, interval_m, interval_s, interval_ms, number_style());
}

std::optional<IntervalProblem> AppState::interval_problem() const {
    return check_interval(interval_h, interval_m, interval_s, interval_ms, number_style());
}

NumberStyle AppState::number_style() const {
    return uses_decimal_comma(current_lang) ? NumberStyle::german : NumberStyle::english;
}

}  // namespace qn
