// The interval as a person types it into the real German window: the decimal comma sets the rhythm the server
// receives, and a field without a number starts nothing and says so.
#include "key_window_fixture.h"

namespace qn::test {
namespace {

constexpr std::size_t SECONDS_FIELD = 2;
constexpr std::size_t MS_FIELD = 3;

std::vector<std::int64_t> left_press_times(const std::vector<XiRecord>& records) {
    std::vector<std::int64_t> times;
    for (const XiRecord& r : records) {
        if (r.type == XiRecord::Type::button_press && r.detail == 1) {
            times.push_back(r.monotonic_ns);
        }
    }
    return times;
}

class IntervalWindowTest : public KeyCaptureWindowTest {
protected:
    // Clicks into the field, selects its text and types `text` over it, and leaves the field as a person does.
    void type_into_interval_field(std::size_t index, const std::string& text) {
        const std::optional<FieldPlace> field =
            find_interval_field(x_->grab(window_), fields_->start.top_left.y, index);
        ASSERT_TRUE(field) << "no interval fields above the key fields";
        ASSERT_NO_FATAL_FAILURE(enter_field(*field));
        ASSERT_EQ(run_command("xdotool key ctrl+a type '" + text + "'"), 0);
        std::this_thread::sleep_for(300ms);
        leave_field(*field);
    }
};

TEST_F(IntervalWindowTest, GermanDecimalCommaClicksEveryOneAndAHalfSeconds) {
    ASSERT_NO_FATAL_FAILURE(type_into_interval_field(SECONDS_FIELD, "1,5"));
    ASSERT_NO_FATAL_FAILURE(type_into_interval_field(MS_FIELD, "0"));

    recorder_->clear();
    key("F6");
    ASSERT_TRUE(recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 4; }, 10s))
        << "F6 did not click four times within ten seconds\n"
        << app_->err();
    const std::vector<std::int64_t> times = left_press_times(recorder_->records());
    // A fallback to 0.1 s gives gaps of 100 ms, a comma read as a separator 1 s or 15 s.
    for (std::size_t i = 1; i < 4; ++i) {
        const double gap = static_cast<double>(times[i] - times[i - 1]) / 1e9;
        EXPECT_GE(gap, 1.3) << "click " << i;
        EXPECT_LE(gap, 1.7) << "click " << i;
    }
    expect_f7_stops();
}

// "abc" in the Ms field: neither the start key nor START sends a click, and the toast shows.
TEST_F(IntervalWindowTest, LettersInAFieldSendNoClickAndTheToastShows) {
    ASSERT_NO_FATAL_FAILURE(type_into_interval_field(MS_FIELD, "abc"));

    recorder_->clear();
    key("F6");
    EXPECT_TRUE(toast_shows()) << "no message for the refused start";
    expect_no_clicks_for(1500ms, "F6 clicked although the Ms field holds no number");

    recorder_->clear();
    click_in_window(buttons_->start_inside());  // the pointer then stays on START, where the clicks would land
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(left_presses(recorder_->records()), 1) << "START clicked although the Ms field holds no number; "
                                                        "the one click is the person's on START";

    // Once the field holds a number again, the same key starts the run.
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    ASSERT_NO_FATAL_FAILURE(type_into_interval_field(MS_FIELD, "100"));
    ASSERT_TRUE(starts_clicking("F6", 10s)) << app_->err();
    expect_f7_stops();
}

}  // namespace
}  // namespace qn::test
