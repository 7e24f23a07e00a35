#pragma once

// The real window with its key fields found on the screen, driven from outside as a user would: xdotool for the
// pointer and the keys, the XI2 recorder for what reaches the server.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_process.h"
#include "window_probe.h"
#include "x_session.h"
#include "xi_recorder.h"

namespace qn::test {

using namespace std::chrono_literals;

// The modes as steps below Mouse Clicker, the mode selected at start-up.
inline constexpr int MOUSE_HOLDER = 1;
inline constexpr int KEY_CLICKER = 2;
inline constexpr int KEY_HOLDER = 3;

inline constexpr char BACKGROUND[] = "#000000";
inline constexpr char ENTRY_FILL[] = "#141417";
inline constexpr char ENTRY_HOVER_FILL[] = "#1E1E24";
// Right of the heading's text, on the bare main area: a click there is the user's way out of a key field.
inline constexpr int BACKGROUND_X = 700;
inline constexpr int BACKGROUND_Y = 45;
// The toast rests with its top border here, below the STOPP button's border of the same colour.
inline constexpr int TOAST_BAND_TOP = 470;

inline int left_presses(const std::vector<XiRecord>& records) {
    return count(records, XiRecord::Type::button_press, 1);
}

// The leftmost run of at least `min_length` pixels of `color` in row `y` right of `from_x`, as [first, last].
inline std::optional<std::pair<int, int>> run_in_row(const Screenshot& shot, int y, std::uint32_t color, int from_x,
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

// START's accent fill, [left, right] x [top, bottom], and a point inside STOPP, which is outlined in the alert
// colour on the same row, right of START.
struct ActionButtons {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    Point stopp;
    Point start_inside() const { return {left + 30, top + 10}; }
};
inline std::optional<ActionButtons> find_action_buttons(const Screenshot& shot) {
    std::optional<Point> block = filled_block(shot, rgb(ACCENT), SIDEBAR_WIDTH + 5, 60, 20);
    if (!block) {
        return std::nullopt;
    }
    const int middle = block->y + 10;
    std::optional<std::pair<int, int>> row = run_in_row(shot, middle, rgb(ACCENT), SIDEBAR_WIDTH + 5, 60);
    if (!row) {
        return std::nullopt;
    }
    ActionButtons found{row->first, middle, row->second, middle, {}};
    while (found.top > 0 && shot.at(row->first + 4, found.top - 1) == rgb(ACCENT)) {
        --found.top;
    }
    while (found.bottom + 1 < shot.height && shot.at(row->first + 4, found.bottom + 1) == rgb(ACCENT)) {
        ++found.bottom;
    }
    std::optional<std::pair<int, int>> outline = run_in_row(shot, found.top + 1, rgb(ALERT), row->second + 5, 3);
    if (!outline) {
        return std::nullopt;
    }
    found.stopp = {outline->first + 40, middle};
    return found;
}

// Where a key field is on the screen: its inside, within the two-pixel accent border.
struct FieldPlace {
    Point centre;
    Point inside;  // a pixel of the fill left of the key text, to watch the hover colour at
    Point top_left;
    Point bottom_right;
};

// The field whose inside has the run [first, last] as its bottom row `bottom`.
inline FieldPlace field_above_run(const Screenshot& shot, int bottom, std::pair<int, int> run) {
    const int left = run.first + 3;
    int top = bottom;
    while (top > 0 && shot.at(left, top - 1) == rgb(ENTRY_FILL)) {
        --top;
    }
    return FieldPlace{{(run.first + run.second) / 2, (top + bottom) / 2},
                      {left, (top + bottom) / 2},
                      {run.first, top},
                      {run.second, bottom}};
}

// The start-key and stop-key fields: the first row above START with two wide entry-coloured runs, left to
// right (the small clear and reset buttons beside each field are far narrower).
struct HotkeyFields {
    FieldPlace start;
    FieldPlace stop;
};
inline std::optional<HotkeyFields> find_hotkey_fields(const Screenshot& shot) {
    std::optional<Point> start_button = filled_block(shot, rgb(ACCENT), SIDEBAR_WIDTH + 5, 60, 20);
    if (!start_button) {
        return std::nullopt;
    }
    constexpr int MIN_FIELD_WIDTH = 100;
    for (int bottom = start_button->y - 1; bottom > start_button->y - 120 && bottom > 0; --bottom) {
        auto left = run_in_row(shot, bottom, rgb(ENTRY_FILL), SIDEBAR_WIDTH + 5, MIN_FIELD_WIDTH);
        auto right = left ? run_in_row(shot, bottom, rgb(ENTRY_FILL), left->second + 1, MIN_FIELD_WIDTH) : std::nullopt;
        if (right) {
            return HotkeyFields{field_above_run(shot, bottom, *left), field_above_run(shot, bottom, *right)};
        }
    }
    return std::nullopt;
}

// The key modes' action-key field: the one entry of the settings card, above the hotkey fields.
// The accent border tells it from Mouse Clicker's button menu at the same place, which has none.
inline std::optional<FieldPlace> find_action_field(const Screenshot& shot, const HotkeyFields& below) {
    constexpr int MIN_FIELD_WIDTH = 80;  // wider than the interval fields above; Key Holder's is narrow
    for (int bottom = below.start.top_left.y - 10; bottom > 0; --bottom) {
        auto run = run_in_row(shot, bottom, rgb(ENTRY_FILL), SIDEBAR_WIDTH + 5, MIN_FIELD_WIDTH);
        if (!run) {
            continue;
        }
        // Looked for at mid-height: the rounded corners blend the border into the card at the bottom row.
        const FieldPlace field = field_above_run(shot, bottom, *run);
        for (int x = field.top_left.x - 1; x >= field.top_left.x - 6; --x) {
            if (shot.at(x, field.centre.y) == rgb(ACCENT)) {
                return field;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The interval's fields from the left, Std 0, Min 1, Sek 2, Ms 3: the four entries of the first row of entries
// from the top of the window.
inline std::optional<FieldPlace> find_interval_field(const Screenshot& shot, int above_y, std::size_t index) {
    constexpr int MIN_FIELD_WIDTH = 30;
    for (int y = 0; y < above_y; ++y) {
        std::vector<std::pair<int, int>> runs;
        for (auto run = run_in_row(shot, y, rgb(ENTRY_FILL), SIDEBAR_WIDTH + 5, MIN_FIELD_WIDTH);
             run && runs.size() < 5; run = run_in_row(shot, y, rgb(ENTRY_FILL), run->second + 1, MIN_FIELD_WIDTH)) {
            runs.push_back(*run);
        }
        if (runs.size() != 4) {
            continue;
        }
        const std::pair<int, int> field = runs.at(index);
        int bottom = y;
        while (bottom + 1 < above_y && shot.at(field.first + 3, bottom + 1) == rgb(ENTRY_FILL)) {
            ++bottom;
        }
        return field_above_run(shot, bottom, field);
    }
    return std::nullopt;
}

inline std::optional<FieldPlace> find_ms_field(const Screenshot& shot, int above_y) {
    return find_interval_field(shot, above_y, 3);
}

class KeyCaptureWindowTest : public AppWindowTest {
protected:
    // The program under test; a fixture may run a copy of its own.
    virtual std::string program() { return QN_APP_PATH; }

    void SetUp() override {
        start_app(program().c_str());
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Mapped comes before painted; the fields are found once START and the hotkey card are on the screen.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!(fields_ = find_hotkey_fields(x_->grab(window_))) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(fields_) << "no start-key and stop-key fields above the START button";
        buttons_ = find_action_buttons(x_->grab(window_));
        ASSERT_TRUE(buttons_) << "no START, or no STOPP right of it";
        f6_look_ = field_look(fields_->start);
        ASSERT_EQ(x_->grab(window_).color_at(BACKGROUND_X, BACKGROUND_Y), BACKGROUND)
            << "the place to click for leaving a field is not bare background";
        recorder_ = std::make_unique<XiRecorder>();
    }

    // xdotool presses a modifier key together with the modifier it belongs to (Shift_L before Shift_R), which
    // would hide which of the two a field or the listener took; so modifier keys go in alone, by keycode through
    // XTest, and every other key through xdotool.
    void key(const std::string& name) {
        const KeyCode modifier = modifier_keycode(name);
        if (modifier == 0) {
            ASSERT_EQ(run_command("xdotool key " + name), 0) << name;
            return;
        }
        ASSERT_TRUE(XTestFakeKeyEvent(x_->display(), modifier, True, CurrentTime));
        ASSERT_TRUE(XTestFakeKeyEvent(x_->display(), modifier, False, CurrentTime));
        XSync(x_->display(), False);
    }

    // The keycode of the key that `name` names when that key is a modifier, else 0.
    KeyCode modifier_keycode(const std::string& name) {
        const KeySym sym = XStringToKeysym(name.c_str());
        const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x_->display(), sym);
        if (code == 0) {
            return 0;
        }
        XModifierKeymap* map = XGetModifierMapping(x_->display());
        const KeyCode* begin = map->modifiermap;
        const bool found = std::find(begin, begin + 8 * map->max_keypermod, code) != begin + 8 * map->max_keypermod;
        XFreeModifiermap(map);
        return found ? code : 0;
    }

    // Moves the pointer onto `at` in the window and leaves it there, as a person's hand rests on the mouse.
    void point_at(Point at) {
        ASSERT_EQ(run_command("xdotool mousemove --window " + std::to_string(window_) + " " + std::to_string(at.x) +
                              " " + std::to_string(at.y)),
                  0);
    }

    void click_in_window(Point at) {
        ASSERT_EQ(run_command("xdotool mousemove --window " + std::to_string(window_) + " " + std::to_string(at.x) +
                              " " + std::to_string(at.y) + " click 1"),
                  0);
    }

    // Waits until the window shows `color` at `at`; says whether it did.
    bool wait_for_color(Point at, const char* color) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (x_->grab(window_).at(at.x, at.y) != rgb(color) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return x_->grab(window_).at(at.x, at.y) == rgb(color);
    }

    // Clicks into a key field. The hover fill shows that the pointer is on the field itself and not beside it,
    // which the click's focus alone would not show.
    void enter_field(const FieldPlace& field) {
        click_in_window(field.centre);
        ASSERT_TRUE(wait_for_color(field.inside, ENTRY_HOVER_FILL))
            << "the pointer is not on the key field at " << field.centre.x << "," << field.centre.y;
    }

    // Takes the focus out of the field by a click on the background, then moves the pointer off the window so
    // that the clicks to come land on the root window; returns once the field has lost its hover fill.
    void leave_field(const FieldPlace& field) {
        click_in_window({BACKGROUND_X, BACKGROUND_Y});
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        wait_for_color(field.inside, ENTRY_FILL);
    }

    // The inside of a key field as the screen shows it: its key text, without reading the text.
    std::vector<std::uint32_t> field_look(const FieldPlace& field) {
        const Screenshot shot = x_->grab(window_);
        std::vector<std::uint32_t> look;
        for (int y = field.top_left.y; y <= field.bottom_right.y; ++y) {
            for (int x = field.top_left.x; x <= field.bottom_right.x; ++x) {
                look.push_back(shot.at(x, y));
            }
        }
        return look;
    }

    // Presses `key_name` in a key field and leaves it again. The server hands the window the key before the
    // click that takes the focus away, so the field gets the key however slow the machine; the pause only keeps
    // the two apart as a user's hands would.
    void capture_in(const FieldPlace& field, const std::string& key_name) {
        ASSERT_NO_FATAL_FAILURE(enter_field(field));
        key(key_name);
        std::this_thread::sleep_for(300ms);
        leave_field(field);
    }
    void capture_in_start_field(const std::string& key_name) { capture_in(fields_->start, key_name); }
    std::vector<std::uint32_t> start_field_look() { return field_look(fields_->start); }

    // Presses `key_name` outside any field and says whether left clicks follow.
    bool starts_clicking(const std::string& key_name, std::chrono::milliseconds within) {
        recorder_->clear();
        key(key_name);
        return recorder_->wait_for([](const std::vector<XiRecord>& r) { return left_presses(r) >= 3; }, within);
    }

    // Stops with F7 and checks that nothing clicks any more.
    void expect_f7_stops() { expect_stops_with("F7"); }
    void expect_stops_with(const std::string& stop_key) {
        key(stop_key);
        EXPECT_TRUE(goes_quiet(left_presses)) << "clicks go on after " << stop_key;
        EXPECT_EQ(x_->pressed_buttons(), 0u);
    }

    // Whether the `counted` events stop coming: a quiet half second (five intervals) within ten seconds. A click
    // under way when the stop arrives may still finish, and a loaded machine may take its time.
    bool goes_quiet(const std::function<int(const std::vector<XiRecord>&)>& counted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            recorder_->clear();
            std::this_thread::sleep_for(500ms);
            if (counted(recorder_->records()) == 0) {
                return true;
            }
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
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

    // Captures `captured` in the start-key field; then F6 starts nothing and `captured`, pressed outside the
    // field, starts the clicks, which F7 stops.
    void expect_captured_start_key_works(const std::string& captured) {
        ASSERT_NO_FATAL_FAILURE(capture_in_start_field(captured));
        EXPECT_NE(start_field_look(), f6_look_) << "the start-key field still shows F6 after " << captured;
        // The listener hears the key pressed in the field as well; the window keeps the global keys waiting while a
        // key field has the focus, or that press would start the clicks as the new start key.
        recorder_->clear();
        expect_no_clicks_for(500ms, "capturing " + captured + " in the start-key field started the clicks");

        recorder_->clear();
        key("F6");
        expect_no_clicks_for(1s, "F6 still starts after " + captured + " took its place");

        ASSERT_TRUE(starts_clicking(captured, 10s))
            << captured << " captured in the start-key field starts nothing when pressed outside it\n"
            << app_->err();
        expect_f7_stops();
    }

    // Selects the mode `steps` navigation buttons below the selected, accent-filled one, and finds the fields of
    // its view (the key modes' sit a little higher than the mouse modes'); `action_` is the action-key field of
    // the key modes.
    void select_mode(int steps) {
        Screenshot shot = x_->grab(window_);
        int top = -1;
        int bottom = -1;
        for (int y = 0; y < shot.height; ++y) {
            if (shot.at(NAV_SAMPLE_X, y) != rgb(ACCENT)) {
                top = -1;
                continue;
            }
            top = top < 0 ? y : top;
            bottom = y;
            // The sidebar's top border crosses the same column; a button is taller than a border.
            if (bottom - top >= 20 && (y + 1 == shot.height || shot.at(NAV_SAMPLE_X, y + 1) != rgb(ACCENT))) {
                break;
            }
        }
        ASSERT_GE(bottom - top, 20) << "no selected navigation button";
        // The buttons are stacked with a gap of a quarter of their height.
        const Point button{NAV_SAMPLE_X, (top + bottom) / 2 + steps * (bottom - top + 1) * 5 / 4};
        click_in_window(button);
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        ASSERT_TRUE(wait_for_color(button, ACCENT)) << "mode " << steps << " below not selected at y " << button.y;

        const bool key_mode = steps >= KEY_CLICKER;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            shot = x_->grab(window_);
            fields_ = find_hotkey_fields(shot);
            action_ = fields_ && key_mode ? find_action_field(shot, *fields_) : std::nullopt;
        } while ((!fields_ || (key_mode && !action_)) && std::chrono::steady_clock::now() < deadline);
        ASSERT_TRUE(fields_) << "no hotkey fields in the view of mode " << steps;
        ASSERT_TRUE(!key_mode || action_) << "no action-key field in the view of mode " << steps;
    }
    std::unique_ptr<XiRecorder> recorder_;
    std::optional<HotkeyFields> fields_;
    std::optional<FieldPlace> action_;
    std::optional<ActionButtons> buttons_;  // START and STOPP, which stay where they are in every mode
    std::vector<std::uint32_t> f6_look_;    // the field at start-up, showing F6
};

}  // namespace qn::test
