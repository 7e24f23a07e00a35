#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/key_text.h"
#include "core/mode.h"
#include "core/time_values.h"

namespace qn {

// Start key, then stop key; the empty text means no key.
using HotkeyPair = std::array<KeyText, 2>;
using HotkeyTable = std::array<HotkeyPair, 4>;  // indexed by mode_index()

inline constexpr std::size_t START_KEY = 0;
inline constexpr std::size_t STOP_KEY = 1;

extern const HotkeyTable DEFAULT_HOTKEYS;

inline constexpr double HOLD_MIN = 0.1;
inline constexpr double HOLD_MAX = 3600.0;

// The one record of settings and run state. Every write happens on the UI thread under state_lock, through
// the writers below or inside a hold of state_lock that the caller already has (the engine). The UI thread
// may read without the lock, being the only writer; any other thread reads only under it.
struct AppState {
    mutable std::mutex state_lock;

    Mode current_tab = Mode::mouse_clicker;
    std::string current_lang = "Deutsch";
    HotkeyTable hotkeys = DEFAULT_HOTKEYS;
    KeyText target_key = "a";
    std::vector<KeyText> holder_keys;
    bool clicking = false;
    // Monotonic seconds (the engine's clock), so a change of the wall clock neither ends nor stretches a hold.
    double hold_end_time = 0.0;
    std::string interval_h = "0";
    std::string interval_m = "0";
    std::string interval_s = "0";
    std::string interval_ms = "100";
    std::string mouse_btn_text = "Links";
    double hold_duration = 5.0;

    void set_current_tab(Mode mode);
    void set_current_lang(std::string lang);
    void set_hotkey(Mode mode, std::size_t which, KeyText key);
    void set_target_key(KeyText key);
    void append_holder_key(KeyText key);
    void clear_holder_keys();
    void set_interval_h(std::string text);
    void set_interval_m(std::string text);
    void set_interval_s(std::string text);
    void set_interval_ms(std::string text);
    void set_mouse_btn_text(std::string text);
    void set_hold_duration(double seconds);  // kept within [HOLD_MIN, HOLD_MAX]

    // From the four interval texts, read by the number rules of current_lang; the caller holds state_lock or is
    // the UI thread. get_interval() is none exactly when interval_problem() names one.
    std::optional<double> get_interval() const;
    std::optional<IntervalProblem> interval_problem() const;
    NumberStyle number_style() const;
};

}  // namespace qn
