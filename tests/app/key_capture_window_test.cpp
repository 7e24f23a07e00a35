// Keys captured in the real window's start-key field and then pressed outside it: the field and the global
// listener must name a key alike, or a captured start key never fires.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_process.h"
#include "x_session.h"
#include "xi_recorder.h"

using namespace std::chrono_literals;

namespace qn::test {
namespace {

constexpr char TITLE[] = "Quarnello NEON";
constexpr char ACCENT[] = "#002385";
constexpr char ALERT[] = "#FF0044";
constexpr char BACKGROUND[] = "#000000";
constexpr char ENTRY_FILL[] = "#141417";
constexpr char ENTRY_HOVER_FILL[] = "#1E1E24";
constexpr int SIDEBAR_WIDTH = 220;
// Far from the window, which opens at the top left without a window manager: clicks land on the root window.
constexpr int IDLE_POINTER_X = 1200;
constexpr int IDLE_POINTER_Y = 980;
// Right of the heading's text, on the bare main area: a click there is the user's way out of a key field.
constexpr int BACKGROUND_X = 700;
constexpr int BACKGROUND_Y = 45;
// The toast rests with its top border here, below the STOPP button's border of the same colour.
constexpr int TOAST_BAND_TOP = 470;

bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

int left_presses(const std::vector<XiRecord>& records) {
    return static_cast<int>(std::count_if(records.begin(), records.end(), [](const XiRecord& r) {
        return r.type == XiRecord::Type::button_press && r.detail == 1;
    }));
}

struct Point {
    int x = 0;
    int y = 0;
};

// The top left corner of the first block of `width` x `height` pixels of `color` right of `from_x`.
std::optional<Point> filled_block(const Screenshot& shot, std::uint32_t color, int from_x, int width, int height) {
    for (int y = 0; y + height <= shot.height; ++y) {
        for (int x = from_x; x + width <= shot.width; ++x) {
            bool filled = true;
            for (int dy = 0; dy < height && filled; ++dy) {
                for (int dx = 0; dx < width && filled; ++dx) {
                    filled = shot.at(x + dx, y + dy) == color;
                }
            }
            if (filled) {
                return Point{x, y};
            }
        }
    }
    return std::nullopt;
}

// The leftmost run of at least `min_length` pixels of `color` in row `y` right of `from_x`, as [first, last].
std::optional<std::pair<int, int>> run_in_row(const Screenshot& shot, int y, std::uint32_t color, int from_x,
                                              int min_length) {
    for (int x = from_x; x < shot.width; ++x) {
        if (shot.at(x, y) != color) {
            continue;
        }
        int last = x;
        while (last + 1 < shot.width && shot.at(last + 1, y) == color) {
            ++last;
        }
        if (last - x + 1 >= min_length) {
            return std::make_pair(x, last);
        }
        x = last;
    }
    return std::nullopt;
}

// The inside of the start-key field: the first wide entry-coloured rows above START, in its left column (the
// stop-key field is the one right of it; the small clear and reset buttons are far narrower).
struct FieldPlace {
    Point centre;
    Point inside;  // a pixel of the fill left of the key text, to watch the hover colour at
    Point top_left;
    Point bottom_right;
};
std::optional<FieldPlace> find_start_field(const Screenshot& shot) {
    std::optional<Point> start = filled_block(shot, rgb(ACCENT), SIDEBAR_WIDTH + 5, 60, 20);
    if (!start) {
        return std::nullopt;
    }
    constexpr int MIN_FIELD_WIDTH = 100;
    for (int bottom = start->y - 1; bottom > start->y - 120 && bottom > 0; --bottom) {
        auto row = run_in_row(shot, bottom, rgb(ENTRY_FILL), SIDEBAR_WIDTH + 5, MIN_FIELD_WIDTH);
        if (!row || row->first > shot.width / 2 + SIDEBAR_WIDTH / 2) {
            continue;
        }
        const int left = row->first + 3;
        int top = bottom;
        while (top > 0 && shot.at(left, top - 1) == rgb(ENTRY_FILL)) {
            --top;
        }
        return FieldPlace{{(row->first + row->second) / 2, (top + bottom) / 2},
                          {left, (top + bottom) / 2},
                          {row->first, top},
                          {row->second, bottom}};
    }
    return std::nullopt;
}

class KeyCaptureWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) {
            GTEST_SKIP() << "needs an X server in DISPLAY";
        }
        x_ = std::make_unique<XSession>();
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        app_ = std::make_unique<AppProcess>(QN_APP_PATH, std::vector<std::string>{}, dir_.path());
        std::optional<Window> window = x_->wait_for_window(TITLE, 20s);
        ASSERT_TRUE(window) << "no window titled \"" << TITLE << "\"\n" << app_->out() << app_->err();
        window_ = *window;
        // Mapped comes before painted; the field is found once START and the hotkey card are on the screen.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(field_ = find_start_field(x_->grab(window_))) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(field_) << "no start-key field above the START button";
        f6_look_ = field_look();
        ASSERT_EQ(x_->grab(window_).color_at(BACKGROUND_X, BACKGROUND_Y), BACKGROUND)
            << "the place to click for leaving a field is not bare background";
        recorder_ = std::make_unique<XiRecorder>();
    }

    void TearDown() override {
        if (app_ && app_->running()) {
            x_->request_close(window_);
            app_->wait_exit(5s);
        }
        if (x_ && (x_->pressed_buttons() & Button1Mask) != 0) {
            run_command("xdotool mouseup 1");
        }
    }

    void key(const std::string& name) { ASSERT_EQ(run_command("xdotool key " + name), 0) << name; }

    void click_in_window(Point at) {
        ASSERT_EQ(run_command("xdotool mousemove --window " + std::to_string(window_) + " " + std::to_string(at.x) +
                              " " + std::to_string(at.y) + " click 1"),
                  0);
    }

    // Clicks into the start-key field. The hover fill shows that the pointer is on the field itself and not
    // beside it, which the click's focus alone would not show.
    void enter_start_field() {
        click_in_window(field_->centre);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (x_->grab(window_).at(field_->inside.x, field_->inside.y) != rgb(ENTRY_HOVER_FILL) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(x_->grab(window_).color_at(field_->inside.x, field_->inside.y), ENTRY_HOVER_FILL)
            << "the pointer is not on the start-key field at " << field_->centre.x << "," << field_->centre.y;
    }

    // Takes the focus out of the field by a click on the background, then moves the pointer off the window so
    // that the clicks to come land on the root window; returns once the field has lost its hover fill.
    void leave_field() {
        click_in_window({BACKGROUND_X, BACKGROUND_Y});
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (x_->grab(window_).at(field_->inside.x, field_->inside.y) != rgb(ENTRY_FILL) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
    }

    // The inside of the start-key field as the screen shows it: its key text, without reading the text.
    std::vector<std::uint32_t> field_look() {
        const Screenshot shot = x_->grab(window_);
        std::vector<std::uint32_t> look;
        for (int y = field_->top_left.y; y <= field_->bottom_right.y; ++y) {
            for (int x = field_->top_left.x; x <= field_->bottom_right.x; ++x) {
                look.push_back(shot.at(x, y));
            }
        }
        return look;
    }

    // Presses `key_name` in the start-key field and leaves it again; waits until the window has taken the key,
    // which the settle below stands for (the capture has no outside trace but the field's text).
    void capture_in_start_field(const std::string& key_name) {
        enter_start_field();
        key(key_name);
        std::this_thread::sleep_for(300ms);
        leave_field();
    }

    // Presses `key_name` outside any field and says whether left clicks follow.
    bool starts_clicking(const std::string& key_name, std::chrono::milliseconds within) {
        recorder_->clear();
        key(key_name);
        return recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 3; }, within);
    }

    // Stops with F7 and checks that nothing clicks any more.
    void expect_f7_stops() {
        key("F7");
        // A click under way when F7 arrives may still finish.
        std::this_thread::sleep_for(400ms);
        recorder_->clear();
        std::this_thread::sleep_for(600ms);
        EXPECT_EQ(left_presses(recorder_->records()), 0) << "clicks go on after F7";
        EXPECT_EQ(x_->pressed_buttons(), 0u);
    }

    // Left clicks while nothing should run: the start key of before, or a key pressed in a field.
    void expect_no_clicks_for(std::chrono::milliseconds span, const std::string& what) {
        std::this_thread::sleep_for(span);
        EXPECT_EQ(left_presses(recorder_->records()), 0) << what;
    }

    bool toast_shows() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            Screenshot shot = x_->grab(window_);
            for (int y = TOAST_BAND_TOP; y < shot.height; ++y) {
                if (run_in_row(shot, y, rgb(ALERT), 0, 300)) {
                    return true;
                }
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    TempDir dir_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<AppProcess> app_;
    std::unique_ptr<XiRecorder> recorder_;
    Window window_ = 0;
    std::optional<FieldPlace> field_;
    std::vector<std::uint32_t> f6_look_;  // the field at start-up, showing F6
};

struct CapturedKeyRow {
    const char* rule;
    const char* key;  // as xdotool names it
};

void PrintTo(const CapturedKeyRow& row, std::ostream* out) { *out << row.rule; }

class CapturedStartKeyTest : public KeyCaptureWindowTest, public ::testing::WithParamInterface<CapturedKeyRow> {};

TEST_P(CapturedStartKeyTest, StartsTheClicksWhenPressedOutsideTheFieldAndReplacesF6) {
    const std::string captured = GetParam().key;
    capture_in_start_field(captured);
    EXPECT_NE(field_look(), f6_look_) << "the start-key field still shows F6 after " << captured;
    // The listener hears the key pressed in the field as well; when the capture has been handled first, that
    // press is already the new start key and starts the clicks. Stop them, so the checks below start from rest.
    key("F7");
    std::this_thread::sleep_for(400ms);
    recorder_->clear();
    expect_no_clicks_for(600ms, "F7 did not stop the clicks that the capture of " + captured + " started");

    recorder_->clear();
    key("F6");
    expect_no_clicks_for(1s, "F6 still starts after " + captured + " took its place");

    ASSERT_TRUE(starts_clicking(captured, 10s))
        << captured << " captured in the start-key field starts nothing when pressed outside it\n"
        << app_->err();
    expect_f7_stops();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, CapturedStartKeyTest,
    ::testing::Values(CapturedKeyRow{"FunctionKeyByItsNumber", "F5"},
                      CapturedKeyRow{"RightShiftByTheTablesName", "Shift_R"},
                      CapturedKeyRow{"SpaceByNameNotByItsBlank", "space"},
                      CapturedKeyRow{"ReturnByNameNotByItsControlCode", "Return"},
                      CapturedKeyRow{"LetterByItsCharacter", "q"},
                      CapturedKeyRow{"KeypadKeyByTheCharacterItTypes", "KP_Add"},
                      // Not on the server's US layout: xdotool maps it to a spare key just for the press, so the
                      // field and the listener must both follow the keymap change.
                      CapturedKeyRow{"LetterOffTheLayoutAfterAKeymapChange", "adiaeresis"}),
    [](const ::testing::TestParamInfo<CapturedKeyRow>& info) { return std::string(info.param.rule); });

// F6 is not compared with its own field, so it can come back; the field then looks as at start-up, which also
// shows that the look compared above follows the key text.
TEST_F(KeyCaptureWindowTest, F6CapturedAgainAfterF5IsTheStartKeyOnceMore) {
    capture_in_start_field("F5");
    ASSERT_NE(field_look(), f6_look_) << "the start-key field still shows F6 after F5";
    capture_in_start_field("F6");
    EXPECT_EQ(field_look(), f6_look_) << "the start-key field does not show F6 again";
    // As in the rows above, a capture may also have started the clicks.
    key("F7");
    std::this_thread::sleep_for(400ms);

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
    capture_in_start_field(GetParam().key);
    EXPECT_TRUE(toast_shows()) << "no message for a refused " << GetParam().key;
    EXPECT_EQ(field_look(), f6_look_) << "the start-key field changed its text for a refused " << GetParam().key;

    ASSERT_TRUE(starts_clicking("F6", 10s)) << "F6 no longer starts after " << GetParam().key << " was refused\n"
                                            << app_->err();
    expect_f7_stops();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedStartKeyTest,
    ::testing::Values(RefusedKeyRow{"OwnStopKey", "F7"}, RefusedKeyRow{"AnotherModesStartKey", "F8"},
                      RefusedKeyRow{"TheActionKey", "a"}),
    [](const ::testing::TestParamInfo<RefusedKeyRow>& info) { return std::string(info.param.rule); });

}  // namespace
}  // namespace qn::test
