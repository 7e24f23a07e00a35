// The engine's tables, the state table and the hotkey dispatch. No worker runs here: these are the UI thread's
// side, so a start only sets the state and the view.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "action_engine_fixture.h"
#include "platform/platform_error.h"

namespace qn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These calls need no engine or state, and the words of both languages are accepted whatever
// language is set. Texts outside the four side words give middle, so "Mitte" cannot be told apart
// here from a fallback. A single trailing blank is already enough to turn "Links" from left into
// middle.
TEST(GetMouseBtn, MapsMenuTextsWholeAndWithCase) {
    struct Row {
        const char* rule;
        std::string text;
        MouseButton expected;
    };
    const Row rows[] = {
        {"german left", "Links", MouseButton::left},    {"english left", "Left", MouseButton::left},
        {"german right", "Rechts", MouseButton::right}, {"english right", "Right", MouseButton::right},
        {"middle entry", "Mitte", MouseButton::middle}, {"empty text is middle", "", MouseButton::middle},
        {"case counts", "links", MouseButton::middle},  {"whole text only", "Links ", MouseButton::middle},
    };
    // EXPECT rather than ASSERT keeps the loop going after a bad row, and the rule text tells
    // which row failed.
    for (const Row& row : rows) {
        EXPECT_EQ(ActionEngine::get_mouse_btn(row.text), row.expected) << row.rule;
    }
}

// The overload without arguments must look the text up at the time of the call. The second half
// changes the state under the same engine, so a button remembered from the first call would fail.
TEST_F(EngineTest, GetMouseBtnReadsTheMenuTextOfTheState) {
    state.set_mouse_btn_text("Rechts");
    EXPECT_EQ(engine.get_mouse_btn(), MouseButton::right);
    state.set_mouse_btn_text("Mitte");
    EXPECT_EQ(engine.get_mouse_btn(), MouseButton::middle);
}

// The result is an optional so that a name without a code stays distinct from a real key. A number
// as fallback would press something: the A key's code is 0x41, and "bogus_key" must not end there.
// Names are matched with case, hence "space" gives 32 and "Space" gives nothing.
TEST(GetVkCode, GivesRealVirtualKeysAndNothingForUnknownNames) {
    struct Row {
        const char* rule;
        std::string name;
        std::optional<int> expected;
    };
    // Single characters are deliberately absent from this table: "a" gives no code, though it is a
    // valid key text for the hotkeys and the synthesizer elsewhere.
    const Row rows[] = {
        {"space keeps 32", "space", 32},
        {"return keeps 13", "return", 13},
        {"enter keeps 13", "enter", 13},
        {"tab keeps 9", "tab", 9},
        {"function key has its own code", "f5", 0x74},
        {"f6 too", "f6", 0x75},
        {"left shift", "shift_l", 0xA0},
        {"arrow key", "left", 0x25},
        {"escape", "escape", 0x1B},
        {"alias of page up", "prior", 0x21},
        {"case counts", "Space", std::nullopt},
        {"unknown name never becomes the A key", "bogus_key", std::nullopt},
        {"empty text", "", std::nullopt},
        {"a character is no name", "a", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ActionEngine::get_vk_code(row.name), row.expected) << row.rule;
    }
}

// on_key_press posts dispatch_hotkey with the key text; the text shows in whether it matches the start key.
TEST_F(EngineTest, OnKeyPressTurnsEventsIntoLowerCaseKeyTexts) {
    // The event's two texts are the character and then the key name. Its kind decides which one
    // counts, and the last two rows fill the wrong one to show that it is not used as a
    // substitute.
    struct Row {
        const char* rule = nullptr;
        GlobalKeyEvent event;
        std::optional<std::string> key_text;  // std::nullopt: the press is ignored
    };
    const Row rows[] = {
        {"special key by its lower-case name", {GlobalKeyEvent::Kind::special, "", "F6"}, "f6"},
        {"special key already lower case", {GlobalKeyEvent::Kind::special, "", "shift_l"}, "shift_l"},
        {"character key lower-cased", {GlobalKeyEvent::Kind::character, "A", ""}, "a"},
        {"unicode lower case", {GlobalKeyEvent::Kind::character, "\u00c4", ""}, "\u00e4"},
        {"character key without character is ignored", {GlobalKeyEvent::Kind::character, "", "a"}, std::nullopt},
        {"special key without name is ignored", {GlobalKeyEvent::Kind::special, "x", ""}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        // The expected text becomes the start key, so a run that starts proves the posted text was
        // equal to it, byte for byte. Ignored rows have no text to expect and keep "f6".
        state.set_hotkey(Mode::mouse_clicker, START_KEY, row.key_text.value_or("f6"));
        engine.on_key_press(row.event);
        if (!row.key_text) {
            // An ignored press must not reach the queue at all. Looking at clicking() would not
            // show the difference, since a posted but unmatched text starts nothing either.
            EXPECT_EQ(view.pending(), 0u);
            continue;
        }
        EXPECT_EQ(view.pending(), 1u);
        // The post is carried out here, on the test's own thread, which plays the UI thread.
        view.run_posted();
        EXPECT_TRUE(clicking()) << "posted key text did not equal " << *row.key_text;
        // Without this stop the next row would find the engine already running, and its clicking()
        // check would pass whatever text was posted.
        engine.stop_clicking();
    }
}

// Follows a key from the listener thread through the view's queue to the dispatch. The state may
// change only when the UI thread runs the queue, for the stop key as for the start key.
TEST_F(EngineTest, KeyPressOnTheListenerThreadStartsAndStopsThroughTheUiThread) {
    engine.start_threads();
    ASSERT_TRUE(listener.listening());
    // Joining at once means the emit is over before the state is read, so the check below sees a
    // finished press and not one still on its way.
    std::thread([&] { listener.emit_special("f6"); }).join();
    EXPECT_FALSE(clicking()) << "the listener thread only posts";
    view.run_posted();
    EXPECT_TRUE(clicking());
    std::thread([&] { listener.emit_special("f7"); }).join();
    view.run_posted();
    EXPECT_FALSE(clicking());
    EXPECT_THAT(view.take_log(), ElementsAre("active", "stopped"));
}

// The state table: Idle or Running in the current mode, every event, what runs.
struct StateRow {
    // Doubles as the last part of the test's name, so it must be unique in its table and use only
    // letters, digits and underscores.
    const char* rule;
    bool running_before;
    // Given the engine when the test runs, because the rows are built before any fixture exists.
    std::function<void(ActionEngine&)> event;
    bool running_after;
    // The full list of what the view is told by the event alone, in order.
    std::vector<std::string> shown;
};

class EngineStateTable : public EngineTest, public ::testing::WithParamInterface<StateRow> {};

TEST_P(EngineStateTable, EventLeadsToStateAndShowsIt) {
    const StateRow& row = GetParam();
    // A running row gets there through the button path, and the "active" this logs is thrown away
    // below so that it is not counted as the event's.
    if (row.running_before) engine.start_clicking();
    view.take_log();
    row.event(engine);
    EXPECT_EQ(clicking(), row.running_after);
    // Comparing the whole log means that a row expecting nothing fails on a surplus entry too, not
    // just on a wrong state.
    EXPECT_EQ(view.take_log(), row.shown);
}

// Keeps just the pointer, which is fine for the string literals the tables pass. A key built at
// run time would have to be copied into the lambda as a std::string.
auto press(const char* key) {
    return [key](ActionEngine& e) { e.dispatch_hotkey(key); };
}
// The two buttons wrapped as plain functions, so that a table can hold them in the same
// std::function as press().
void start_button(ActionEngine& e) { e.start_clicking(); }
void stop_button(ActionEngine& e) { e.stop_clicking(); }

const std::vector<std::string> NOTHING;
const std::vector<std::string> ACTIVE{"active"};
const std::vector<std::string> STOPPED{"stopped"};

// The default mode is Mouse Clicker with f6 to start and f7 to stop. The button and the key differ
// while a run goes on: the button shows "active" again, the key is silent. A stop while idle tells
// the view nothing, from either side. The f8, f9, f3 and f11 rows use keys that belong to other
// modes, once idle and once running, and must leave the state as it is.
INSTANTIATE_TEST_SUITE_P(
    MouseClickerDefaults, EngineStateTable,
    ::testing::Values(StateRow{"idle_start_button_starts", false, start_button, true, ACTIVE},
                      StateRow{"idle_start_key_starts", false, press("f6"), true, ACTIVE},
                      StateRow{"idle_stop_button_changes_nothing", false, stop_button, false, NOTHING},
                      StateRow{"idle_stop_key_does_nothing", false, press("f7"), false, NOTHING},
                      StateRow{"running_start_button_shows_active_again", true, start_button, true, ACTIVE},
                      StateRow{"running_start_key_does_nothing", true, press("f6"), true, NOTHING},
                      StateRow{"running_stop_button_stops", true, stop_button, false, STOPPED},
                      StateRow{"running_stop_key_stops", true, press("f7"), false, STOPPED},
                      StateRow{"idle_other_modes_start_key_does_nothing", false, press("f8"), false, NOTHING},
                      StateRow{"idle_key_holder_start_key_does_nothing", false, press("f3"), false, NOTHING},
                      StateRow{"running_other_modes_stop_key_does_nothing", true, press("f9"), true, NOTHING},
                      StateRow{"running_key_clicker_stop_key_does_nothing", true, press("f11"), true, NOTHING},
                      StateRow{"upper_case_text_never_matches", false, press("F6"), false, NOTHING},
                      StateRow{"unrelated_key_does_nothing", false, press("a"), false, NOTHING}),
    [](const auto& info) { return std::string(info.param.rule); });

// A clicker runs at the interval typed or not at all: a field with no number refuses START and the start key
// alike and names itself; the holder modes do not read the interval.
struct IntervalStartRow {
    const char* rule;
    Mode mode;
    // Decides how a comma or a point in the interval texts is read, so the same text can start a
    // run in one language and be refused in the other.
    const char* lang;
    // Passed on as typed text, since the refusal depends on the exact characters.
    const char* seconds;
    const char* ms;
    std::function<void(ActionEngine&)> start;
    bool starts;
    std::vector<std::string> shown;
};

class IntervalStartTable : public EngineTest, public ::testing::WithParamInterface<IntervalStartRow> {};

TEST_P(IntervalStartTable, StartsOnlyWhenEveryFieldHoldsANumber) {
    const IntervalStartRow& row = GetParam();
    use_mode(row.mode);
    // Set before the start, which reads the fields under the language that is current at that
    // moment.
    state.set_current_lang(row.lang);
    set_interval("0", "0", row.seconds, row.ms);
    row.start(engine);
    EXPECT_EQ(clicking(), row.starts);
    EXPECT_EQ(view.take_log(), row.shown);
    if (!row.starts) {
        // A clicker's start normally sends the first input itself, so a refusal has to come before
        // that, not just before the state changes.
        EXPECT_TRUE(synth.calls().empty());
    }
}

// The number at the end is the field's place in set_interval's arguments, counted from 0: 2 is the
// seconds field, 3 the milliseconds field.
const std::vector<std::string> SECONDS_REFUSED{"interval_refused not_a_number 2"};
const std::vector<std::string> MS_REFUSED{"interval_refused not_a_number 3"};

// A blank is no number, but an empty field counts as 0, so two empty fields fail for having no
// time and not for their text. "1,5" is 1.5 s in German and ambiguous in English, while "1,000" is
// clear in English as a thousand. With -1 in seconds and -500 in milliseconds, just the first bad
// field is named, as 2. The holder row starts with "abc" in both fields, because that mode does
// not look at them.
INSTANTIATE_TEST_SUITE_P(Fields, IntervalStartTable,
                         ::testing::Values(IntervalStartRow{"letters_refuse_start_button", Mode::mouse_clicker,
                                                            "Deutsch", "0", "abc", start_button, false, MS_REFUSED},
                                           IntervalStartRow{"letters_refuse_start_key", Mode::mouse_clicker, "Deutsch",
                                                            "0", "abc", press("f6"), false, MS_REFUSED},
                                           IntervalStartRow{"blank_refuses_key_clicker", Mode::key_clicker, "Deutsch",
                                                            " ", "100", press("f10"), false, SECONDS_REFUSED},
                                           IntervalStartRow{"decimal_comma_is_unclear_in_english",
                                                            Mode::mouse_clicker,
                                                            "English",
                                                            "1,5",
                                                            "0",
                                                            start_button,
                                                            false,
                                                            {"interval_refused ambiguous 2"}},
                                           IntervalStartRow{"decimal_point_is_unclear_in_german",
                                                            Mode::mouse_clicker,
                                                            "Deutsch",
                                                            "1.5",
                                                            "0",
                                                            press("f6"),
                                                            false,
                                                            {"interval_refused ambiguous 2"}},
                                           IntervalStartRow{"thousands_comma_starts_in_english", Mode::mouse_clicker,
                                                            "English", "0", "1,000", press("f6"), true, ACTIVE},
                                           IntervalStartRow{"comma_starts_in_german", Mode::mouse_clicker, "Deutsch",
                                                            "1,5", "0", press("f6"), true, ACTIVE},
                                           IntervalStartRow{"negative_field_refuses",
                                                            Mode::mouse_clicker,
                                                            "Deutsch",
                                                            "-1",
                                                            "-500",
                                                            start_button,
                                                            false,
                                                            {"interval_refused negative 2"}},
                                           IntervalStartRow{"zero_sum_refuses",
                                                            Mode::mouse_clicker,
                                                            "English",
                                                            "0",
                                                            "0",
                                                            start_button,
                                                            false,
                                                            {"interval_refused zero"}},
                                           IntervalStartRow{"emptied_fields_leave_no_time",
                                                            Mode::key_clicker,
                                                            "Deutsch",
                                                            "",
                                                            "",
                                                            press("f10"),
                                                            false,
                                                            {"interval_refused zero"}},
                                           IntervalStartRow{"holder_ignores_the_interval", Mode::key_holder, "English",
                                                            "abc", "abc", press("f3"), true, ACTIVE}),
                         [](const auto& info) { return std::string(info.param.rule); });

// START pressed again while a run goes on and a field has meanwhile lost its number: the toast says so, the run
// goes on.
TEST_F(EngineTest, StartDuringARunWithABadFieldSaysSoAndKeepsRunning) {
    engine.start_clicking();
    // A letter o between two digits, so the field looks like 100 and is still no number.
    state.set_interval_ms("1o0");
    view.take_log();
    engine.start_clicking();
    EXPECT_TRUE(clicking());
    // The refusal comes alone: this second press does not show "active" again, as it would with
    // good fields.
    EXPECT_EQ(view.take_log(), MS_REFUSED);
}

// Walks through the pairings of the modes. While idle, the start keys of the other modes are
// tried, and while running, their stop keys, so each kind of key is tested in the state where it
// could do harm.
TEST_F(EngineTest, DispatchUsesOnlyTheCurrentModesKeys) {
    for (Mode mode : ALL_MODES) {
        SCOPED_TRACE(std::string(mode_text(mode)));
        use_mode(mode);
        // Taken from the defaults and not from the state, so this also relies on a fresh state
        // holding the default keys.
        const HotkeyPair& own = DEFAULT_HOTKEYS[mode_index(mode)];
        for (Mode other : ALL_MODES) {
            if (other == mode) continue;
            engine.dispatch_hotkey(DEFAULT_HOTKEYS[mode_index(other)][START_KEY]);
            EXPECT_FALSE(clicking());
        }
        // Shows that the keys above were refused for belonging elsewhere, and brings the engine
        // into the running state for the second inner loop.
        engine.dispatch_hotkey(own[START_KEY]);
        EXPECT_TRUE(clicking());
        for (Mode other : ALL_MODES) {
            if (other == mode) continue;
            engine.dispatch_hotkey(DEFAULT_HOTKEYS[mode_index(other)][STOP_KEY]);
            EXPECT_TRUE(clicking());
        }
        // Also returns the engine to idle, which the next mode's first checks depend on.
        engine.dispatch_hotkey(own[STOP_KEY]);
        EXPECT_FALSE(clicking());
    }
}

TEST_F(EngineTest, DispatchComparesExactly) {
    state.set_hotkey(Mode::mouse_clicker, START_KEY, "X");  // stored with a capital: never matches
    engine.dispatch_hotkey("x");
    EXPECT_FALSE(clicking());
    // The stored key is a letter with an umlaut, and the plain "a" sent next must not match it:
    // accents are not folded away.
    state.set_hotkey(Mode::mouse_clicker, START_KEY, "\u00e4");
    engine.dispatch_hotkey("a");
    EXPECT_FALSE(clicking());
    engine.dispatch_hotkey("\u00e4");
    EXPECT_TRUE(clicking());
}

TEST_F(EngineTest, EmptyKeysNeverStartOrStop) {
    // An empty text means that no key is set. A plain comparison would find the empty stored key
    // equal to the empty pressed one, so emptiness has to be ruled out on its own.
    state.set_hotkey(Mode::mouse_clicker, START_KEY, "");
    state.set_hotkey(Mode::mouse_clicker, STOP_KEY, "");
    // f6 and f7 are in the list because they were the defaults until the two lines above, and must
    // have lost their effect.
    for (const char* key : {"", "f6", "f7", "a"}) engine.dispatch_hotkey(key);
    EXPECT_FALSE(clicking());
    // The button is the way into the running state here, as no key can start a run any more.
    engine.start_clicking();
    for (const char* key : {"", "f6", "f7", "a"}) engine.dispatch_hotkey(key);
    EXPECT_TRUE(clicking());
}

TEST_F(EngineTest, PausedHotkeysNeitherStartNorStop) {
    // The pause holds back the keys in both directions, and the checks below take one of each: the
    // start key while idle, then the stop key while running.
    engine.set_hotkeys_paused(true);
    engine.dispatch_hotkey("f6");
    EXPECT_FALSE(clicking());
    engine.set_hotkeys_paused(false);
    engine.dispatch_hotkey("f6");
    EXPECT_TRUE(clicking());
    engine.set_hotkeys_paused(true);
    engine.dispatch_hotkey("f7");
    EXPECT_TRUE(clicking()) << "a paused stop key stops nothing either";
    // The pause concerns the dispatch of hotkeys alone, so direct calls go through unchanged.
    engine.stop_clicking();
    EXPECT_FALSE(clicking()) << "the buttons still work while the keys are paused";
}

// A press in a focused key field that the field did not take: only the running mode's stop key acts.
TEST_F(EngineTest, FieldKeysOnlyStop) {
    // The pause stands for the focus in a key field. It stays on to the end, which shows that
    // dispatch_field_key works independently of it.
    engine.set_hotkeys_paused(true);
    engine.dispatch_field_key("f6");
    EXPECT_FALSE(clicking()) << "a start key waits while a field has the focus";
    engine.start_clicking();
    // The run's own start key is in the list too. Here it neither restarts the run nor ends it.
    for (const char* key : {"f6", "f9", "F7", "a"}) engine.dispatch_field_key(key);
    EXPECT_TRUE(clicking()) << "another mode's stop key, a capital, another key";
    view.take_log();
    // The same key would be ignored by dispatch_hotkey during this pause, so the stop has to come
    // through the field's own path.
    engine.dispatch_field_key("f7");
    EXPECT_FALSE(clicking());
    EXPECT_THAT(view.take_log(), ElementsAre("stopped"));
    engine.dispatch_field_key("f7");
    EXPECT_TRUE(view.take_log().empty()) << "nothing more once stopped";
}

// With one key for both, the state before the press picks the action. A dispatch that checked
// start and then stop one after the other would start and end the run within the same press.
TEST_F(EngineTest, StartKeyEqualToStopKeyStartsWhenIdleAndStopsWhenRunning) {
    state.set_hotkey(Mode::mouse_clicker, STOP_KEY, "f6");
    engine.dispatch_hotkey("f6");
    EXPECT_TRUE(clicking());
    engine.dispatch_hotkey("f6");
    EXPECT_FALSE(clicking());
}

TEST_F(EngineTest, HoldStartSetsTheEndOnTheEnginesMonotonicClock) {
    use_mode(Mode::key_holder);
    state.set_hold_duration(2.5);
    // Moves the clock away from T0, so an end computed from the start of the clock instead of the
    // current time would be 7 s off.
    waiter.advance(7s);
    engine.start_clicking();
    // The fake clock stands an hour and 7 s after its epoch; a wall-clock end would be decades away from it.
    double now_seconds = std::chrono::duration<double>((T0 + 7s).time_since_epoch()).count();
    // T0 is 3600 s after the epoch, so now is 3607 and the end is 3609.5. The field holds seconds
    // as a double, on the same clock the worker counts down with.
    EXPECT_DOUBLE_EQ(state.hold_end_time, now_seconds + 2.5);
}

TEST_F(EngineTest, ClickerStartLeavesTheHoldEndAlone) {
    // An odd value that no start would compute, so any write to the field shows.
    state.hold_end_time = 42.0;  // the UI thread's own write; no other thread runs
    engine.start_clicking();
    EXPECT_EQ(state.hold_end_time, 42.0);
}

TEST_F(EngineTest, FailedHolderPressStartsNothingAndSaysSo) {
    use_mode(Mode::mouse_holder);
    state.hold_end_time = 42.0;
    // Makes the press fail while the start is in progress. The press has to come before the state
    // changes, or the run would be marked as going with no button down.
    synth.fail_kind(InputCall::Kind::press_button);
    // The failure reaches the caller as well as the view, so a caller that does not want it has to
    // catch it, as the hotkey dispatch does.
    EXPECT_THROW(engine.start_clicking(), InputError);
    EXPECT_FALSE(clicking());
    EXPECT_EQ(state.hold_end_time, 42.0) << "no hold was begun";
    EXPECT_THAT(view.take_log(), ElementsAre("start_failed"));
    // Called by hand in place of the worker. MonoTime::max() is the answer for "no step due", and
    // nothing is posted for the UI thread either.
    EXPECT_EQ(engine.run_step(T0), MonoTime::max()) << "the worker has nothing to count down";
    EXPECT_EQ(view.pending(), 0u);

    // The synthesizer works again from here, so a release wrongly sent by the stop would show up
    // in the calls as a successful one.
    synth.clear_failures();
    engine.stop_clicking();
    EXPECT_THAT(view.take_log(), IsEmpty()) << "the stop finds nothing running";
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left).as_failed()))
        << "a button that never went down is not released";
}

TEST_F(EngineTest, FailedPressOfASecondStartLeavesTheRunningHoldAsItWas) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    const double hold_end = state.hold_end_time;
    // Without this second, a newly computed end would equal the old one, and the comparison below
    // could not tell whether the failed start had written it.
    waiter.advance(1s);
    synth.fail_kind(InputCall::Kind::press_button);
    view.take_log();
    EXPECT_THROW(engine.start_clicking(), InputError);
    // The failed second press must not undo the first: the button is still down, so the run and
    // its record of held buttons have to stay for the stop.
    EXPECT_TRUE(clicking());
    EXPECT_EQ(state.hold_end_time, hold_end);
    EXPECT_THAT(view.take_log(), ElementsAre("start_failed"));
    synth.clear_failures();
    engine.stop_clicking();
    EXPECT_TRUE(synth.nothing_held()) << "the first press is still released";
}

TEST_F(EngineTest, FailedHolderReleaseKeepsTheActionRunningAndTheNextStopRetries) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    synth.fail_kind(InputCall::Kind::release_button);
    view.take_log();
    // The release is tried before the run is marked as ended. If the order were reversed, a failed
    // release would leave the button down with nothing left to stop.
    EXPECT_THROW(engine.stop_clicking(), InputError);
    EXPECT_TRUE(clicking());
    EXPECT_THAT(view.take_log(), ElementsAre("stop_failed"));
    EXPECT_THROW(engine.stop_clicking(), InputError) << "each stop tries the release again";
    EXPECT_THAT(view.take_log(), ElementsAre("stop_failed"));
    synth.clear_failures();
    engine.stop_clicking();
    EXPECT_FALSE(clicking());
    EXPECT_TRUE(synth.nothing_held());
    EXPECT_THAT(view.take_log(), ElementsAre("stopped"));
    // Two failed attempts and the one that worked. A further entry would mean that a button
    // already up had been released again.
    EXPECT_THAT(synth.calls_of(InputCall::Kind::release_button),
                ElementsAre(InputCall::release(MouseButton::left).as_failed(),
                            InputCall::release(MouseButton::left).as_failed(), InputCall::release(MouseButton::left)));
}

TEST_F(EngineTest, DispatchIgnoresFailuresOfTheStartAndStopItCalls) {
    use_mode(Mode::mouse_holder);
    synth.fail_kind(InputCall::Kind::press_button);
    // The same failing start throws when it is called directly. On the key path there is no caller
    // to handle it, so the dispatch swallows it and the view's message is the one sign of it.
    EXPECT_NO_THROW(engine.dispatch_hotkey("f8"));
    EXPECT_FALSE(clicking());
    synth.clear_failures();
    engine.dispatch_hotkey("f8");
    // Set only after the press has succeeded, so that there is a held button whose release can
    // fail.
    synth.fail_kind(InputCall::Kind::release_button);
    EXPECT_NO_THROW(engine.dispatch_hotkey("f9"));
    EXPECT_TRUE(clicking());
    EXPECT_THAT(view.take_log(), ElementsAre("start_failed", "active", "stop_failed"));
}

TEST_F(EngineTest, ListenerThatEndsByItselfIsShownOnTheUiThread) {
    engine.start_threads();
    // The listener ends on its own thread, without anyone asking it to stop. The reason it gives
    // has to reach the view unchanged.
    std::thread([&] { listener.lose("The connection to the X display was lost."); }).join();
    // Reads the log without emptying it, unlike take_log().
    EXPECT_THAT(view.log, IsEmpty()) << "the listener thread only posts";
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("listener_lost The connection to the X display was lost."));
    // The hotkeys are gone with the listener, but the engine itself keeps working for the buttons.
    engine.start_clicking();
    EXPECT_TRUE(clicking()) << "START still works";
}

// Another program holds a key that acts: the view hears of it once, on the UI thread, however often the listener
// grabs again; only keys that act at the time are told, each once.
TEST_F(EngineTest, KeysAnotherProgramHoldsAreToldOnceEachWhileTheyAct) {
    engine.start_threads();
    engine.keys_changed();  // Maus Klicker: f6 and f7 act
    // Sends a report from a thread of its own, as the listener would, and waits for it. An ASSERT
    // that fails in there ends just that thread's function, not the test.
    const auto report = [&](std::vector<std::string> keys) {
        std::thread([&] { ASSERT_TRUE(listener.report_not_taken(keys)); }).join();
    };
    report({"f6"});
    EXPECT_THAT(view.log, IsEmpty()) << "the listener thread only posts";
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("keys_not_taken f6"));

    // A key field took the focus and gave it back: the grabs are made again and refused again.
    engine.set_hotkeys_paused(true);
    // While the keys are paused none is grabbed, so none is refused. This empty report must not
    // make the engine forget that f6 has been told.
    report({});
    engine.set_hotkeys_paused(false);
    report({"f6"});
    // f6 comes up for the third time here and f7 for the first, so one message with f7 alone is
    // left.
    report({"f6", "f7"});
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("keys_not_taken f7")) << "f6 was told already";

    use_mode(Mode::mouse_holder);
    engine.keys_changed();
    report({"f8"});
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("keys_not_taken f8"));
    use_mode(Mode::key_clicker);
    // Sent while the engine still goes by Mouse Holder's keys, but run after the switch. So
    // whether a key acts has to be judged when the posted task runs, not when the report comes in.
    report({"f9"});  // a late word from before the switch: f9 no longer acts when it arrives
    engine.keys_changed();
    view.run_posted();
    EXPECT_THAT(view.take_log(), IsEmpty()) << "f9 no longer acts";
    use_mode(Mode::mouse_holder);
    engine.keys_changed();
    // f8 was told before and stays told across the mode changes. f9 was dropped as out of date
    // earlier, so it was never told and is due now.
    report({"f8", "f9"});
    view.run_posted();
    EXPECT_THAT(view.take_log(), ElementsAre("keys_not_taken f9"));
}

// The second start presses again without a release in between, but the button is noted as held
// just once. One release therefore follows two presses.
TEST_F(EngineTest, SecondStartPressesAgainAndTheStopReleasesOnce) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    engine.start_clicking();
    engine.stop_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::press(MouseButton::left),
                                           InputCall::release(MouseButton::left)));
}

TEST_F(EngineTest, StopReleasesTheButtonsThatWentDownNotTheMenusButton) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    // From now on the menu names a button that is not down. Releasing by the menu would let go of
    // the right one and leave the left one stuck.
    state.set_mouse_btn_text("Rechts");
    engine.stop_clicking();
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::press(MouseButton::left), InputCall::release(MouseButton::left)));
    EXPECT_TRUE(synth.nothing_held());
}

TEST_F(EngineTest, MenuChangeBetweenStartsReleasesBothButtonsInPressOrder) {
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    state.set_mouse_btn_text("Mitte");
    engine.start_clicking();
    // The menu is back on the first button, so a stop that released by the menu would send the
    // left release and forget the middle one.
    state.set_mouse_btn_text("Links");
    engine.stop_clicking();
    // Two different buttons are down by now, one from each start, and they go up in the order in
    // which they went down.
    EXPECT_THAT(without_clicks(synth.calls()),
                ElementsAre(InputCall::press(MouseButton::left), InputCall::press(MouseButton::middle),
                            InputCall::release(MouseButton::left), InputCall::release(MouseButton::middle)));
    EXPECT_TRUE(synth.nothing_held());
}

TEST_F(EngineTest, ClickerModesReleaseNothing) {
    for (Mode mode : {Mode::mouse_clicker, Mode::key_clicker}) {
        use_mode(mode);
        engine.start_clicking();
        synth.clear_calls();  // the run's first click or tap, which the start sends
        engine.stop_clicking();
        // A click or a tap is complete in itself, so a clicker run leaves nothing down that a stop
        // would have to release.
        EXPECT_THAT(synth.calls(), IsEmpty()) << mode_text(mode);
    }
}

// A synthesizer that sends through a queue of its own may still hold clicks of the run when it stops: the stop
// drops them first, then lets go of what is held, in every mode and at the window's close.
TEST_F(EngineTest, AStopDropsTheUnsentInputBeforeItsReleases) {
    state.holder_keys = {"b"};
    for (Mode mode : {Mode::mouse_clicker, Mode::mouse_holder, Mode::key_clicker, Mode::key_holder}) {
        use_mode(mode);
        engine.start_clicking();
        // Key Holder presses in the worker's step and not in the start. Without this call nothing
        // would be held, and the count of one release below would fail for that mode.
        engine.run_step(waiter.now());
        synth.clear_calls();
        engine.stop_clicking();
        // One drop, noted with the number of calls sent before it. 0 means the drop came before
        // the release, since a drop after it would be noted as 1.
        EXPECT_THAT(synth.drops_after(), ElementsAre(0U)) << mode_text(mode);
        EXPECT_EQ(synth.calls().size(), is_holder(mode) ? 1U : 0U) << "the release comes after the drop";
        engine.stop_clicking();
        EXPECT_THAT(synth.drops_after(), ElementsAre(0U)) << "a stop while idle has nothing to drop";
    }
    use_mode(Mode::mouse_holder);
    engine.start_clicking();
    synth.clear_calls();
    // The close has to keep the same order as a normal stop: first the drop, then the release of
    // the left button.
    engine.shutdown();
    EXPECT_THAT(synth.drops_after(), ElementsAre(0U));
    EXPECT_THAT(synth.calls(), ElementsAre(InputCall::release(MouseButton::left)));
}

// The start itself sends what each mode sends first, without a worker: the first click comes without waiting for
// a thread to wake. The holders' countdown and Key Holder's presses are the worker's.
TEST_F(EngineTest, StartSendsTheModesFirstInputItself) {
    struct Row {
        Mode mode;
        std::vector<InputCall> sent;
    };
    const Row rows[] = {
        {Mode::mouse_clicker, {InputCall::click(MouseButton::left, 1)}},
        {Mode::key_clicker, {InputCall::press_key("a"), InputCall::release_key("a")}},
        {Mode::mouse_holder, {InputCall::press(MouseButton::left)}},
        {Mode::key_holder, {}},
    };
    // Gives Key Holder something to press, so its empty row shows that the start leaves the
    // presses to the worker and not that the list was empty.
    state.holder_keys = {"b"};
    for (const Row& row : rows) {
        use_mode(row.mode);
        engine.start_clicking();
        EXPECT_EQ(synth.calls(), row.sent) << mode_text(row.mode);
        // Comes before the clearing, so that the holders' releases are removed along with the
        // presses and do not appear in the next row.
        engine.stop_clicking();
        synth.clear_calls();
    }
    EXPECT_EQ(view.pending(), 0u) << "nothing posted for the UI thread";
}

// A stop of the process: what a running hold holds goes up before it stops and down again when it continues,
// unless the hold ran out meanwhile; the stop itself always happens. take_up_hold does the second half after
// something outside let go.
struct PauseRow {
    // Becomes part of the test's name as well, so it must stay unique within the table.
    const char* rule;
    Mode mode;
    bool by_pause;                // pause_hold_while; else take_up_hold after the stop
    bool runs_out;                // the stop outlasts the hold
    std::vector<InputCall> sent;  // after the start (and Key Holder's first step)
};

// googletest finds this overload by the row's namespace and prints the rule. Without it a failure
// would show the row as raw bytes.
void PrintTo(const PauseRow& row, std::ostream* os) { *os << row.rule; }

class EnginePauseTest : public EngineTest, public ::testing::WithParamInterface<PauseRow> {};

TEST_P(EnginePauseTest, HoldGoesUpForTheStopAndDownAfterIt) {
    const PauseRow& row = GetParam();
    use_mode(row.mode);
    state.holder_keys = {"b"};
    state.set_hold_duration(10.0);
    engine.start_clicking();
    // The key goes down in a step, so there would be nothing to let go of before this call.
    if (row.mode == Mode::key_holder) engine.run_step(T0);
    synth.clear_calls();

    // Counted so that a stop which is skipped, or made twice, is noticed.
    int stops = 0;
    const auto stop = [&] {
        ++stops;
        if (row.by_pause) {
            EXPECT_TRUE(synth.nothing_held()) << "still down while the process stops";
            std::unique_lock lock(state.state_lock, std::try_to_lock);
            EXPECT_FALSE(lock.owns_lock()) << "the worker could press while the process stops";
        }
        // The hold is 10 s long: 1 s leaves 9 s of it, so the input goes down again, while 11 s is
        // past its end.
        waiter.advance(row.runs_out ? 11s : 1s);
    };
    if (row.by_pause) {
        engine.pause_hold_while(stop);
    } else {
        stop();
        // Called after the time has passed, because whether the hold has run out is judged when it
        // is taken up again.
        engine.take_up_hold();
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(synth.calls(), row.sent);
    // Holds for the rows that ran out as well. Their input stays up, but neither call ends the run
    // itself.
    EXPECT_TRUE(clicking()) << "the run ends as it would have, through the worker";
    engine.stop_clicking();
    // Whatever went down again has to be in the engine's record too, or this stop would leave it
    // pressed.
    EXPECT_TRUE(synth.nothing_held());
}

const InputCall LEFT_DOWN = InputCall::press(MouseButton::left);
const InputCall LEFT_UP = InputCall::release(MouseButton::left);

// Compare the two modes when a hold is taken up: the mouse row sends a release and then a press,
// the key row just the press. The row that ran out sends the release alone, so the button ends up
// in no row still down past its time. The clicker row sends nothing, although its run goes on.
INSTANTIATE_TEST_SUITE_P(
    Rows, EnginePauseTest,
    ::testing::Values(
        PauseRow{"MouseHolderLetsGoAndPressesAgain", Mode::mouse_holder, true, false, {LEFT_UP, LEFT_DOWN}},
        PauseRow{"KeyHolderLetsGoAndPressesAgain",
                 Mode::key_holder,
                 true,
                 false,
                 {InputCall::release_key("b"), InputCall::press_key("b")}},
        PauseRow{"HoldThatRanOutStaysUp", Mode::mouse_holder, true, true, {LEFT_UP}},
        PauseRow{"ClickerHoldsNothing", Mode::mouse_clicker, true, false, {}},
        // After the guardian let go: the engine's button is up in its books first, then down.
        PauseRow{"MouseHolderTakenUpAfterTheGuardian", Mode::mouse_holder, false, false, {LEFT_UP, LEFT_DOWN}},
        PauseRow{"KeyHolderTakenUpAfterTheGuardian", Mode::key_holder, false, false, {InputCall::press_key("b")}},
        PauseRow{"RunOutHoldIsNotTakenUp", Mode::mouse_holder, false, true, {LEFT_UP}}),
    [](const auto& info) { return std::string(info.param.rule); });

// With no run there is nothing to let go of, but the callback still has to be called, exactly
// once. An early return for the idle case would swallow the stop of the process.
TEST_F(EngineTest, IdleEngineStillStops) {
    int stops = 0;
    engine.pause_hold_while([&] { ++stops; });
    engine.take_up_hold();
    EXPECT_EQ(stops, 1);
    EXPECT_THAT(synth.calls(), IsEmpty());
}

}  // namespace
}  // namespace qn::testing
