// The interval as a person types it into the real German window: the German number rules set the rhythm the server
// receives, and texts that give no time the person asked for (no number, a negative one, none at all) start nothing
// and say so.
#include "key_window_fixture.h"

namespace qn::test {
namespace {

constexpr std::size_t HOURS_FIELD = 0;
constexpr std::size_t MINUTES_FIELD = 1;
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
        ASSERT_EQ(run_command(text.empty() ? std::string("xdotool key ctrl+a BackSpace")
                                           : "xdotool key ctrl+a type -- '" + text + "'"),
                  0);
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

// The four fields as typed, and the clicks the server receives in 5.5 s from F6: the count of a run at the typed
// rate, or none at all where the texts give no time. A run at 0.1 s that nobody asked for would give 56.
struct TypedIntervalRow {
    const char* rule;
    const char* fields[4];  // hours, minutes, seconds, milliseconds
    int fewest_clicks;
    int most_clicks;
};

class TypedIntervalTest : public IntervalWindowTest, public ::testing::WithParamInterface<TypedIntervalRow> {};

TEST_P(TypedIntervalTest, ClicksOnlyAtTheRateTyped) {
    const TypedIntervalRow& row = GetParam();
    for (std::size_t i : {HOURS_FIELD, MINUTES_FIELD, SECONDS_FIELD, MS_FIELD}) {
        ASSERT_NO_FATAL_FAILURE(type_into_interval_field(i, row.fields[i]));
    }
    recorder_->clear();
    key("F6");
    if (row.most_clicks == 0) {
        EXPECT_TRUE(toast_shows()) << "no message for the refused start";
        expect_no_clicks_for(1500ms, "F6 clicked although the fields give no time");
        return;
    }
    ASSERT_TRUE(recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 1; }, 10s))
        << app_->err();
    const std::int64_t first = left_press_times(recorder_->records()).front();
    std::this_thread::sleep_for(5600ms);
    const std::vector<std::int64_t> times = left_press_times(recorder_->records());  // goes_quiet clears them
    key("F7");
    ASSERT_TRUE(goes_quiet(left_presses));
    int clicks = 0;
    for (std::int64_t t : times) clicks += t - first <= 5'500'000'000 ? 1 : 0;
    EXPECT_GE(clicks, row.fewest_clicks);
    EXPECT_LE(clicks, row.most_clicks);
}

INSTANTIATE_TEST_SUITE_P(Rows, TypedIntervalTest,
                         ::testing::Values(
                             // 0, 1, 2, 3, 4, 5 s; a point read as a decimal mark would give 1 ms, 5,500 clicks.
                             TypedIntervalRow{"german_point_is_thousands", {"0", "0", "0", "1.000"}, 5, 7},
                             TypedIntervalRow{"german_decimal_comma", {"0", "0", "1,5", "0"}, 3, 5},
                             TypedIntervalRow{"negative_fields_refused", {"0", "0", "-1", "-500"}, 0, 0},
                             TypedIntervalRow{"all_four_empty_refused", {"", "", "", ""}, 0, 0},
                             TypedIntervalRow{"all_four_zero_refused", {"0", "0", "0", "0"}, 0, 0},
                             TypedIntervalRow{"english_decimal_point_refused_in_german", {"0", "0", "0.5", "0"}, 0, 0}),
                         [](const auto& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn::test
