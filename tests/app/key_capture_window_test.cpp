// Keys captured in the real window's start-key field and then pressed outside it: the field and the global
// listener must name a key alike, or a captured start key never fires.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "key_window_fixture.h"

using namespace std::chrono_literals;

namespace qn::test {
namespace {

struct CapturedKeyRow {
    const char* rule;
    const char* key;  // as xdotool names it
};

void PrintTo(const CapturedKeyRow& row, std::ostream* out) { *out << row.rule; }

class CapturedStartKeyTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<CapturedKeyRow> {};

TEST_P(CapturedStartKeyTest, StartsTheClicksWhenPressedOutsideTheFieldAndReplacesF6) {
    expect_captured_start_key_works(GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Keys, CapturedStartKeyTest,
                         ::testing::Values(CapturedKeyRow{"FunctionKeyByItsNumber", "F5"},
                                           CapturedKeyRow{"RightShiftByTheTablesName", "Shift_R"},
                                           CapturedKeyRow{"RightControlByTheTablesName", "Control_R"},
                                           CapturedKeyRow{"SpaceByNameNotByItsBlank", "space"},
                                           CapturedKeyRow{"ReturnByNameNotByItsControlCode", "Return"},
                                           CapturedKeyRow{"LetterByItsCharacter", "q"},
                                           CapturedKeyRow{"KeypadKeyByTheCharacterItTypes", "KP_Add"},
                                           // Not on the server's US layout: xdotool maps it to a spare key just for the
                                           // press, so the field and the listener must both follow the keymap change.
                                           CapturedKeyRow{"LetterOffTheLayoutAfterAKeymapChange", "adiaeresis"}),
                         [](const ::testing::TestParamInfo<CapturedKeyRow>& info) {
                             return std::string(info.param.rule);
                         });

// F6 is not compared with its own field, so it can come back; the field then looks as at start-up, which also
// shows that the look compared above follows the key text.
TEST_F(KeyCaptureWindowTest, F6CapturedAgainAfterF5IsTheStartKeyOnceMore) {
    ASSERT_NO_FATAL_FAILURE(capture_in_start_field("F5"));
    ASSERT_NE(start_field_look(), f6_look_) << "the start-key field still shows F6 after F5";
    ASSERT_NO_FATAL_FAILURE(capture_in_start_field("F6"));
    EXPECT_EQ(start_field_look(), f6_look_) << "the start-key field does not show F6 again";
    recorder_->clear();
    expect_no_clicks_for(500ms, "capturing F6 in its own field started the clicks");

    recorder_->clear();
    key("F5");
    expect_no_clicks_for(1s, "F5 still starts after F6 took its place again");
    ASSERT_TRUE(starts_clicking("F6", 10s)) << "F6 captured again starts nothing\n" << app_->err();
    expect_f7_stops();
}

struct RefusedKeyRow {
    const char* rule;
    const char* key;
};

void PrintTo(const RefusedKeyRow& row, std::ostream* out) { *out << row.rule; }

class RefusedStartKeyTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<RefusedKeyRow> {};

TEST_P(RefusedStartKeyTest, ShowsTheToastAndLeavesF6AsTheStartKey) {
    ASSERT_NO_FATAL_FAILURE(capture_in_start_field(GetParam().key));
    EXPECT_TRUE(toast_shows()) << "no message for a refused " << GetParam().key;
    EXPECT_EQ(start_field_look(), f6_look_) << "the start-key field changed its text for a refused " << GetParam().key;

    ASSERT_TRUE(starts_clicking("F6", 10s)) << "F6 no longer starts after " << GetParam().key << " was refused\n"
                                            << app_->err();
    expect_f7_stops();
}

INSTANTIATE_TEST_SUITE_P(Keys, RefusedStartKeyTest,
                         ::testing::Values(RefusedKeyRow{"OwnStopKey", "F7"},
                                           RefusedKeyRow{"AnotherModesStartKey", "F8"},
                                           RefusedKeyRow{"TheActionKey", "a"}),
                         [](const ::testing::TestParamInfo<RefusedKeyRow>& info) {
                             return std::string(info.param.rule);
                         });

// A keyboard layout switched while the program runs: the field and the listener must both follow it. On the
// German layout z and y have swapped keys, ä has a key of its own and right Alt is AltGr, so a side left on the
// US layout would name these keys differently from the other.
class SwitchedLayoutTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<CapturedKeyRow> {
protected:
    void SetUp() override {
        KeyCaptureWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The server is shared with the tests after this one: its keymap is put back as it was, whole.
        saved_keymap_ = dir_.path() / "keymap.xkb";
        ASSERT_EQ(run_command("xkbcomp -w 0 \"$DISPLAY\" " + saved_keymap_.string()), 0);
        ASSERT_EQ(run_command("setxkbmap de"), 0);
    }

    void TearDown() override {
        if (!saved_keymap_.empty()) {
            EXPECT_EQ(run_command("xkbcomp -w 0 " + saved_keymap_.string() + " \"$DISPLAY\""), 0);
        }
        AppWindowTest::TearDown();
    }

    std::filesystem::path saved_keymap_;
};

TEST_P(SwitchedLayoutTest, KeyCapturedAfterTheSwitchStartsTheClicks) {
    expect_captured_start_key_works(GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Keys, SwitchedLayoutTest,
                         ::testing::Values(CapturedKeyRow{"LetterWhoseKeyMoved", "z"},
                                           CapturedKeyRow{"OtherLetterWhoseKeyMoved", "y"},
                                           CapturedKeyRow{"LetterOfTheNewLayout", "adiaeresis"},
                                           CapturedKeyRow{"AltGrByTheTablesName", "ISO_Level3_Shift"}),
                         [](const ::testing::TestParamInfo<CapturedKeyRow>& info) {
                             return std::string(info.param.rule);
                         });

// The stop-key field on the same road: the captured key stops what F6 started, and F7 no longer does.
class CapturedStopKeyTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<CapturedKeyRow> {};

TEST_P(CapturedStopKeyTest, StopsTheClicksWhenPressedOutsideTheFieldAndReplacesF7) {
    const std::string captured = GetParam().key;
    ASSERT_NO_FATAL_FAILURE(capture_in(fields_->stop, captured));

    ASSERT_TRUE(starts_clicking("F6", 10s)) << "F6 starts nothing after " << captured << " became the stop key\n"
                                            << app_->err();
    key("F7");
    std::this_thread::sleep_for(400ms);
    recorder_->clear();
    EXPECT_TRUE(recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 3; }, 5s))
        << "F7 still stops after " << captured << " took its place";
    expect_stops_with(captured);
}

INSTANTIATE_TEST_SUITE_P(Keys, CapturedStopKeyTest,
                         ::testing::Values(CapturedKeyRow{"RightShiftByTheTablesName", "Shift_R"},
                                           CapturedKeyRow{"LetterByItsCharacter", "q"}),
                         [](const ::testing::TestParamInfo<CapturedKeyRow>& info) {
                             return std::string(info.param.rule);
                         });

// A key captured in Key Clicker's action-key field is the key that Key Clicker then presses: the capture's
// key text must be one that the synthesizer takes for the same key.
struct ActionKeyRow {
    const char* rule;
    const char* key;      // pressed in the field, as xdotool names it
    const char* pressed;  // the keysym whose key Key Clicker must press
};

void PrintTo(const ActionKeyRow& row, std::ostream* out) { *out << row.rule; }

class CapturedActionKeyTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<ActionKeyRow> {};

TEST_P(CapturedActionKeyTest, KeyClickerPressesTheCapturedKey) {
    ASSERT_NO_FATAL_FAILURE(select_mode(KEY_CLICKER));
    const KeySym sym = XStringToKeysym(GetParam().pressed);
    const unsigned keycode = XKeysymToKeycode(x_->display(), sym);
    ASSERT_NE(keycode, 0u) << GetParam().pressed << " is not on the server's keyboard";

    ASSERT_NO_FATAL_FAILURE(capture_in(*action_, GetParam().key));
    recorder_->clear();
    key("F10");
    ASSERT_TRUE(recorder_->wait_for(
        [&](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::key_press, keycode) >= 3; }, 10s))
        << "Key Clicker does not press " << GetParam().pressed << " after " << GetParam().key
        << " was captured as its action key\n"
        << app_->err();

    key("F11");
    EXPECT_TRUE(goes_quiet([&](const std::vector<XiRecord>& r) {
        return count(r, XiRecord::Type::key_press, keycode);
    })) << GetParam().pressed
        << " is still pressed after F11";
}

INSTANTIATE_TEST_SUITE_P(Keys, CapturedActionKeyTest,
                         ::testing::Values(ActionKeyRow{"LetterAsTyped", "q", "q"},
                                           ActionKeyRow{"SpaceByItsName", "space", "space"},
                                           ActionKeyRow{"ReturnByItsName", "Return", "Return"},
                                           ActionKeyRow{"RightShiftByItsName", "Shift_R", "Shift_R"},
                                           ActionKeyRow{"FunctionKeyByItsName", "F5", "F5"},
                                           ActionKeyRow{"KeypadPlusAsThePlusItTypes", "KP_Add", "plus"}),
                         [](const ::testing::TestParamInfo<ActionKeyRow>& info) {
                             return std::string(info.param.rule);
                         });

}  // namespace
}  // namespace qn::test
