/*
 * Checks the mode table, the built-in hotkeys and the setters of AppState. Each AppState test
 * builds its own fresh record, changes it through setters or capture_key, and reads the fields
 * back, so the tests share no record and can run in any order. Interval texts are stored raw and
 * get their meaning from the current language, which is why switching the language alone can
 * change the result of get_interval.
 */
#include "core/app_state.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "core/key_rules.h"
#include "core/mode.h"

namespace qn {
namespace {

TEST(Mode, TextsInOrderAndBackAgain) {
    const char* const expected[] = {"mouse_clicker", "mouse_holder", "key_clicker", "key_holder"};
    // Must stop the test on a mismatch, because the loop below indexes expected, which has exactly
    // four entries.
    ASSERT_EQ(ALL_MODES.size(), 4u);
    for (std::size_t i = 0; i < ALL_MODES.size(); ++i) {
        EXPECT_EQ(mode_index(ALL_MODES[i]), i);
        EXPECT_EQ(mode_text(ALL_MODES[i]), expected[i]);
        EXPECT_EQ(mode_from_text(expected[i]), ALL_MODES[i]);
    }
    // Lookup is case-sensitive, and unknown or empty text gives nullopt instead of falling back to
    // some mode.
    EXPECT_EQ(mode_from_text("Mouse_Clicker"), std::nullopt);
    EXPECT_EQ(mode_from_text(""), std::nullopt);
}

TEST(Mode, HolderModesAreThoseNamedHolder) {
    EXPECT_FALSE(is_holder(Mode::mouse_clicker));
    EXPECT_TRUE(is_holder(Mode::mouse_holder));
    EXPECT_FALSE(is_holder(Mode::key_clicker));
    EXPECT_TRUE(is_holder(Mode::key_holder));
}

TEST(DefaultHotkeys, BuiltInKeysInModeOrder) {
    // Rows follow mode_index and each pair is start key, then stop key, so key_clicker at index 2
    // has f10 and f11.
    const HotkeyTable expected{{{"f6", "f7"}, {"f8", "f9"}, {"f10", "f11"}, {"f3", "f4"}}};
    EXPECT_EQ(DEFAULT_HOTKEYS, expected);
}

TEST(AppState, FreshRecordReadsTheDefaults) {
    const AppState state;
    EXPECT_EQ(state.current_tab, Mode::mouse_clicker);
    EXPECT_EQ(state.current_lang, "Deutsch");
    EXPECT_EQ(state.hotkeys, DEFAULT_HOTKEYS);
    EXPECT_EQ(state.hotkeys[mode_index(state.current_tab)][START_KEY], "f6");
    EXPECT_EQ(state.hotkeys[mode_index(state.current_tab)][STOP_KEY], "f7");
    EXPECT_EQ(state.target_key, "a");
    EXPECT_TRUE(state.holder_keys.empty());
    EXPECT_FALSE(state.clicking);
    EXPECT_EQ(state.hold_end_time, 0.0);
    EXPECT_EQ(state.interval_h, "0");
    EXPECT_EQ(state.interval_m, "0");
    EXPECT_EQ(state.interval_s, "0");
    EXPECT_EQ(state.interval_ms, "100");
    EXPECT_EQ(state.mouse_btn_text, "Links");
    EXPECT_EQ(state.hold_duration, 5.0);
    // Zero hours, minutes and seconds plus 100 ms give 0.1 s; the result is in seconds.
    EXPECT_EQ(state.get_interval(), 0.1);
}

TEST(AppState, NewStartKeyTouchesNeitherDefaultsNorOtherModes) {
    const HotkeyTable defaults_before = DEFAULT_HOTKEYS;
    AppState state;
    // The capture names no mode: the key goes to the current tab, mouse_clicker in a fresh record,
    // and "F12" is stored in lower case.
    const auto outcome = capture_key(state, KeyEvent{"F12", ""}, FieldType::start);
    ASSERT_EQ(outcome.kind, CaptureOutcome::Kind::stored);
    EXPECT_EQ(state.hotkeys[mode_index(Mode::mouse_clicker)][START_KEY], "f12");
    EXPECT_EQ(DEFAULT_HOTKEYS, defaults_before);
    for (Mode other : {Mode::mouse_holder, Mode::key_clicker, Mode::key_holder}) {
        EXPECT_EQ(state.hotkeys[mode_index(other)], DEFAULT_HOTKEYS[mode_index(other)]) << mode_text(other);
    }
    // A second record starts from the built-in keys again.
    EXPECT_EQ(AppState{}.hotkeys, DEFAULT_HOTKEYS);
}

// One case for the hold duration: the value passed to the setter and the value expected in the
// record afterwards. The name becomes part of the test name, so it must be unique and free of
// spaces.
struct HoldRow {
    const char* name;
    double given;
    double kept;
};

class HoldDuration : public testing::TestWithParam<HoldRow> {};

TEST_P(HoldDuration, StaysWithinTheSliderRange) {
    AppState state;
    state.set_hold_duration(GetParam().given);
    EXPECT_EQ(state.hold_duration, GetParam().kept);
}

// Out-of-range values are clamped to 0.1 through 3600 seconds, infinity included. NaN is ignored
// instead, so the 5.0 expected in the last row is the default of a fresh record.
INSTANTIATE_TEST_SUITE_P(
    Rows, HoldDuration,
    testing::Values(HoldRow{"InsideKept", 12.5, 12.5}, HoldRow{"LowerBoundKept", 0.1, 0.1},
                    HoldRow{"UpperBoundKept", 3600.0, 3600.0}, HoldRow{"BelowRaisedToMinimum", 0.05, 0.1},
                    HoldRow{"NegativeRaisedToMinimum", -3.0, 0.1}, HoldRow{"AboveLoweredToMaximum", 3600.5, 3600.0},
                    HoldRow{"InfinityLoweredToMaximum", std::numeric_limits<double>::infinity(), 3600.0},
                    HoldRow{"NanKeepsLastValue", std::numeric_limits<double>::quiet_NaN(), 5.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppState, WritersChangeOnlyTheirField) {
    AppState state;
    state.set_current_tab(Mode::key_holder);
    state.set_current_lang("English");
    state.set_hotkey(Mode::key_clicker, STOP_KEY, "x");
    state.set_target_key("b");
    state.set_interval_h("1");
    state.set_interval_m("2");
    state.set_interval_s("3");
    state.set_interval_ms(" 4 ");
    state.set_mouse_btn_text("Rechts");
    EXPECT_EQ(state.current_tab, Mode::key_holder);
    EXPECT_EQ(state.current_lang, "English");
    // The start key is still the built-in f10, so setting one half of a pair leaves the other
    // alone.
    EXPECT_EQ(state.hotkeys[mode_index(Mode::key_clicker)], (HotkeyPair{"f10", "x"}));
    EXPECT_EQ(state.target_key, "b");
    // Interval texts are kept character for character, unparsed.
    EXPECT_EQ(state.interval_ms, " 4 ");
    EXPECT_EQ(state.mouse_btn_text, "Rechts");
    // 1 h, 2 min, 3 s and 4 ms make 3723.004 s; the blanks around the 4 do not stop it from being
    // read.
    EXPECT_EQ(state.get_interval(), 3600 + 120 + 3 + 0.004);
}

// Numbers follow the window's language: the same text is one and a half in German and unclear in English, and
// "1.000" is a thousand in German and one in English.
TEST(AppState, IntervalTextsReadByTheRulesOfTheWindowsLanguage) {
    AppState state;
    state.set_interval_s("1,5");
    state.set_interval_ms("0");
    EXPECT_EQ(state.number_style(), NumberStyle::german);
    EXPECT_EQ(state.get_interval(), 1.5);
    EXPECT_EQ(state.interval_problem(), std::nullopt);

    state.set_current_lang("English");
    EXPECT_EQ(state.number_style(), NumberStyle::english);
    // The problem names both the kind of fault and the field at fault, here the "1,5" still held
    // in seconds.
    EXPECT_EQ(state.interval_problem(), (IntervalProblem{IntervalFault::ambiguous, IntervalField::seconds}));
    EXPECT_EQ(state.get_interval(), std::nullopt);

    // Seconds must be cleared first, or the ambiguous "1,5" would still leave the interval without
    // a value.
    state.set_interval_s("0");
    state.set_interval_ms("1.000");
    EXPECT_EQ(state.get_interval(), 0.001);
    state.set_current_lang("Deutsch");
    // The same text now means 1000 ms, hence 1 s, where English read it as 1 ms.
    EXPECT_EQ(state.get_interval(), 1.0);
}

TEST(AppState, HolderListAppendsInOrderAndEmpties) {
    AppState state;
    state.append_holder_key("w");
    state.append_holder_key("shift_l");
    state.append_holder_key("");  // an empty key would break the list's invariant
    EXPECT_EQ(state.holder_keys, (std::vector<KeyText>{"w", "shift_l"}));
    state.clear_holder_keys();
    EXPECT_TRUE(state.holder_keys.empty());
}

TEST(AppState, ActionKeyIsNeverEmptied) {
    AppState state;
    // An empty text is ignored and the previous key stays, here the default "a".
    state.set_target_key("");
    EXPECT_EQ(state.target_key, "a");
}

}  // namespace
}  // namespace qn
