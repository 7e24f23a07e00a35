// The program's own clicks and keys land where a person leaves the pointer and the focus: on START, on a key field,
// on the focused button. None of them may act on the window or on the global keys, and a person's stop (the stop
// key, or a click on STOPP) ends every run.
#include <X11/keysym.h>

#include "key_window_fixture.h"

namespace qn::test {
namespace {

enum class Start { start_button, start_key };
enum class Pointer { on_start, on_start_field, away };
enum class StopBy { stop_key, stopp_click };

struct OwnInputRow {
    const char* rule;
    int mode;                // steps below Mouse Clicker
    const char* action_key;  // captured in the action-key field first (xdotool's name), or nullptr
    Start start;
    Pointer pointer;  // where the pointer rests while the run goes on
    const char* start_key;
    const char* stop_key;
    const char* counted;  // "button1", or the keysym of the key the run presses
    int least_per_2s;     // what the run must do in two seconds: its rate, with room for a loaded machine
    int most_per_2s;
    const char* ms = nullptr;  // typed into the interval's Ms field first, or nullptr for the 100 ms default
};

void PrintTo(const OwnInputRow& row, std::ostream* out) { *out << row.rule; }

class OwnInputWindowTest : public KeyCaptureWindowTest,
                           public ::testing::WithParamInterface<std::tuple<OwnInputRow, StopBy>> {
protected:
    const OwnInputRow& row() const { return std::get<0>(GetParam()); }

    int counted(const std::vector<XiRecord>& records) const {
        const std::string what = row().counted;
        if (what == "button1") {
            return count(records, XiRecord::Type::button_press, 1);
        }
        const unsigned keycode = XKeysymToKeycode(x_->display(), XStringToKeysym(what.c_str()));
        return count(records, XiRecord::Type::key_press, keycode);
    }

    void rest_pointer() {
        switch (row().pointer) {
            case Pointer::on_start:
                point_at(buttons_->start_inside());
                break;
            case Pointer::on_start_field:
                point_at(fields_->start.centre);
                break;
            case Pointer::away:
                x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
                break;
        }
    }
};

TEST_P(OwnInputWindowTest, RunKeepsItsRateAndAPersonsStopEndsIt) {
    const OwnInputRow& r = row();
    const StopBy stop_by = std::get<1>(GetParam());
    if (r.mode != 0) {
        ASSERT_NO_FATAL_FAILURE(select_mode(r.mode));
    }
    if (r.action_key != nullptr) {
        ASSERT_NO_FATAL_FAILURE(capture_in(*action_, r.action_key));
    }
    if (r.ms != nullptr) {
        const std::optional<FieldPlace> ms = find_ms_field(x_->grab(window_), fields_->start.top_left.y);
        ASSERT_TRUE(ms) << "no interval fields above the key fields";
        ASSERT_NO_FATAL_FAILURE(enter_field(*ms));
        ASSERT_EQ(run_command(std::string("xdotool key ctrl+a type ") + r.ms), 0);
        leave_field(*ms);
    }
    ASSERT_TRUE(fields_);

    if (r.start == Start::start_button) {
        click_in_window(buttons_->start_inside());  // START then has the keyboard focus, and the pointer stays on it
    } else {
        ASSERT_NO_FATAL_FAILURE(rest_pointer());
        key(r.start_key);
    }
    ASSERT_NO_FATAL_FAILURE(rest_pointer());
    ASSERT_TRUE(recorder_->wait_for([&](const std::vector<XiRecord>& rec) { return counted(rec) >= 1; }, 5s))
        << "the run did not start\n"
        << app_->err();

    // Our input lands on START, a key field or the focused button: the run must neither feed itself nor stop.
    std::this_thread::sleep_for(300ms);
    recorder_->clear();
    std::this_thread::sleep_for(2s);
    const int done = counted(recorder_->records());
    EXPECT_GE(done, r.least_per_2s) << "the run stopped or slowed down";
    EXPECT_LE(done, r.most_per_2s) << "the program's own input started the run again and again";
    if (r.most_per_2s == 0) {
        EXPECT_EQ(x_->pressed_buttons() & Button1Mask, static_cast<unsigned>(Button1Mask)) << "the hold ended early";
    }

    if (r.pointer == Pointer::on_start_field) {
        // Our clicks must not have given the field the focus: a key pressed now would become the start key.
        const std::vector<std::uint32_t> before = field_look(fields_->start);
        key("F5");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(field_look(fields_->start), before) << "the start-key field took the focus from our clicks";
    }

    if (stop_by == StopBy::stop_key) {
        key(r.stop_key);
    } else {
        click_in_window(buttons_->stopp);
    }
    EXPECT_TRUE(goes_quiet([&](const std::vector<XiRecord>& rec) { return counted(rec); }))
        << "the run goes on after the person's stop";
    // Nothing starts it again: not the release of a held button on START, not a key on the focused button.
    recorder_->clear();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(counted(recorder_->records()), 0) << "the run started again by itself";
    EXPECT_EQ(x_->pressed_buttons(), 0u);
}

const OwnInputRow ROWS[] = {
    {"MouseClickerStartedWithStartWhileThePointerStaysOnIt", 0, nullptr, Start::start_button, Pointer::on_start, "F6",
     "F7", "button1", 12, 30},
    {"MouseClickerStartedWithItsKeyWhileThePointerRestsOnTheStartKeyField", 0, nullptr, Start::start_key,
     Pointer::on_start_field, "F6", "F7", "button1", 12, 30},
    // One press for the whole hold: the release at the stop must not complete a click on START.
    {"MouseHolderStartedWithStartWhileThePointerStaysOnIt", MOUSE_HOLDER, nullptr, Start::start_button,
     Pointer::on_start, "F8", "F9", "button1", 0, 0},
    {"KeyClickerWhoseActionKeyIsItsOwnStopKey", KEY_CLICKER, "F11", Start::start_key, Pointer::away, "F10", "F11",
     "F11", 12, 30},
    {"KeyClickerPressingSpaceOnTheFocusedStartButton", KEY_CLICKER, "space", Start::start_button, Pointer::on_start,
     "F10", "F11", "space", 12, 30},
    {"KeyClickerPressingReturnOnTheFocusedStartButton", KEY_CLICKER, "Return", Start::start_button, Pointer::on_start,
     "F10", "F11", "Return", 12, 30},
    // At 1 ms the worker reads the person's keys between its steps: the stop key still stops, and the thousands of
    // spaces on START still do nothing.
    {"KeyClickerAtOneMillisecondPressingSpaceOnTheFocusedStartButton", KEY_CLICKER, "space", Start::start_button,
     Pointer::on_start, "F10", "F11", "space", 1000, 2200, "1"},
    // Pressed again every 20 ms: about 100 in two seconds.
    {"KeyHolderHoldingSpaceOnTheFocusedStartButton", KEY_HOLDER, "space", Start::start_button, Pointer::on_start, "F3",
     "F4", "space", 50, 130},
};

INSTANTIATE_TEST_SUITE_P(Runs, OwnInputWindowTest,
                         ::testing::Combine(::testing::ValuesIn(ROWS),
                                            ::testing::Values(StopBy::stop_key, StopBy::stopp_click)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).rule) +
                                    (std::get<1>(info.param) == StopBy::stop_key ? "_StopKey" : "_StoppClick");
                         });

// A key field keeps the focus inside the window while the person works in another program: the stop key must
// still stop the run from there.
class KeyFieldFocusWindowTest : public KeyCaptureWindowTest {};

TEST_F(KeyFieldFocusWindowTest, StopKeyStopsWhileTheWindowIsInactiveWithAKeyFieldFocused) {
    ASSERT_TRUE(starts_clicking("F6", 10s)) << app_->err();
    ASSERT_NO_FATAL_FAILURE(enter_field(fields_->stop));
    // The person turns to another program: the keyboard focus goes where the pointer is, away from the window.
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    XSetInputFocus(x_->display(), PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(x_->display(), False);
    std::this_thread::sleep_for(300ms);
    expect_f7_stops();
}

TEST_F(KeyFieldFocusWindowTest, StopKeyPressedInTheFocusedStartKeyFieldStops) {
    ASSERT_TRUE(starts_clicking("F6", 10s)) << app_->err();
    ASSERT_NO_FATAL_FAILURE(enter_field(fields_->start));
    expect_f7_stops();  // refused there as the stop key, so it works as the stop key
}

}  // namespace
}  // namespace qn::test
