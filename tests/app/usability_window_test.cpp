// The real window as a person meets it: letters that read on the screen, the keyboard alone setting keys and
// passing through the key fields, a message for each refusal, and clicks that go through the toast.
#include <cmath>

#include "key_window_fixture.h"

// After gtest (through the fixture): Xlib's macros break its templates.
#include <X11/keysym.h>

namespace qn::test {
namespace {

// The WCAG 2 contrast ratio of two screen colours (0xRRGGBB).
double contrast(std::uint32_t a, std::uint32_t b) {
    auto luminance = [](std::uint32_t c) {
        auto channel = [](std::uint32_t v) {
            const double s = static_cast<double>(v & 0xff) / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Area {
    int left;
    int top;
    int right;
    int bottom;
};

// The strongest contrast of any pixel of `area` against `ground`: that of the core of the letters drawn there.
double letters_contrast(const Screenshot& shot, Area area, std::uint32_t ground) {
    double best = 1.0;
    for (int y = area.top; y <= area.bottom; ++y) {
        for (int x = area.left; x <= area.right; ++x) {
            best = std::max(best, contrast(shot.at(x, y), ground));
        }
    }
    return best;
}

class UsabilityWindowTest : public KeyCaptureWindowTest {
protected:
    // The band the toast rests in, over the sidebar and the main area.
    std::vector<std::uint32_t> toast_band() {
        const Screenshot shot = x_->grab(window_);
        std::vector<std::uint32_t> band;
        for (int y = 485; y < 535; ++y) {
            for (int x = 20; x < 520; ++x) band.push_back(shot.at(x, y));
        }
        return band;
    }
};

TEST_F(UsabilityWindowTest, LettersOfTheDefaultAccentReadOnTheScreen) {
    const Area start_{buttons_->left, buttons_->top, buttons_->right, buttons_->bottom};
    Screenshot shot = x_->grab(window_);
    EXPECT_GE(
        letters_contrast(shot, {start_.left + 8, start_.top + 4, start_.right - 8, start_.bottom - 4}, rgb(ACCENT)),
        4.5)
        << "START's letters on its navy fill";
    const FieldPlace& f = fields_->start;
    EXPECT_GE(letters_contrast(shot, {f.top_left.x + 4, f.top_left.y + 2, f.bottom_right.x - 4, f.bottom_right.y - 2},
                               rgb(ENTRY_FILL)),
              4.5)
        << "the start key F6 in its field";

    ASSERT_TRUE(starts_clicking("F6", 10s)) << app_->err();
    // The status line below START and STOPP now reads "Status: NEON AKTIV" in the accent.
    const Area status{start_.left, start_.bottom + 8, buttons_->stopp.x + 200, std::min(start_.bottom + 60, 549)};
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    double status_contrast = 1.0;
    do {
        shot = x_->grab(window_);
        status_contrast = letters_contrast(shot, status, rgb(BACKGROUND));
    } while (status_contrast < 4.5 && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(status_contrast, 4.5) << "the running status line";
    EXPECT_GE(
        letters_contrast(shot, {start_.left + 8, start_.top + 4, start_.right - 8, start_.bottom - 4}, rgb("#FFFFFF")),
        4.5)
        << "START's letters on its white running fill";
    expect_f7_stops();
}

// From STOPP, as a person who clicked it last: Shift+Tab back into the stop-key field, then into the start-key
// field; each waits for Enter or Space, takes one key and lets the next Tab go on.
TEST_F(UsabilityWindowTest, KeyboardAloneSetsBothKeysAndTabPassesThroughTheFields) {
    // A person's pace between keys; it also lets the listener's copy of each press arrive while the focus is
    // still where the press went.
    auto press = [&](const std::string& name) {
        key(name);
        std::this_thread::sleep_for(300ms);
    };
    click_in_window(buttons_->stopp);
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    const std::vector<std::uint32_t> f7_look = field_look(fields_->stop);

    // STOPP, START, the stop key's reset and clear buttons, then its field: it only waits, and Tab moves on.
    for (int i = 0; i < 4; ++i) press("shift+Tab");
    press("F12");
    press("Tab");
    EXPECT_EQ(field_look(fields_->stop), f7_look) << "the stop-key field took a key without Enter or Space";

    press("shift+Tab");
    press("Return");
    press("F12");
    press("Tab");
    EXPECT_NE(field_look(fields_->stop), f7_look) << "Enter and F12 set no stop key";

    // From the clear button beside the stop-key field: the stop-key field, the start key's reset and clear
    // buttons, the start-key field.
    for (int i = 0; i < 4; ++i) press("shift+Tab");
    press("space");
    press("F5");
    press("Tab");
    EXPECT_NE(start_field_look(), f6_look_) << "Space and F5 set no start key";

    // Had either field taken the Tab after its key, F5 or F12 would not be its key now.
    ASSERT_TRUE(starts_clicking("F5", 10s)) << "F5 set by the keyboard starts nothing\n" << app_->err();
    expect_stops_with("F12");
}

TEST_F(UsabilityWindowTest, SecondRefusalReplacesTheMessageOnScreen) {
    ASSERT_NO_FATAL_FAILURE(enter_field(fields_->start));
    key("F7");
    ASSERT_TRUE(toast_shows()) << "no message for F7";
    std::this_thread::sleep_for(400ms);  // up and resting
    const std::vector<std::uint32_t> first = toast_band();

    key("F8");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (toast_band() == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(toast_band(), first) << "the toast still shows the message for F7";
    EXPECT_TRUE(toast_shows()) << "and a toast shows";
    leave_field(fields_->start);
    EXPECT_EQ(start_field_look(), f6_look_);
}

// The language menu sits at the bottom of the sidebar, under the resting toast.
TEST_F(UsabilityWindowTest, ClickThroughTheToastOpensTheLanguageMenuUnderIt) {
    constexpr int MENU_X = 110;
    constexpr int MENU_Y = 510;
    ASSERT_NO_FATAL_FAILURE(capture_in_start_field("F7"));
    ASSERT_TRUE(toast_shows());
    const Screenshot before = x_->grab(window_);
    ASSERT_EQ(before.at(MENU_X, MENU_Y), rgb("#151515")) << "the toast does not cover the language menu";

    click_in_window({MENU_X, MENU_Y});
    std::this_thread::sleep_for(300ms);
    key("Down");
    key("Return");
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);

    // The heading turns from "Maus Klicker" to "Mouse Clicker".
    const Area heading{SIDEBAR_WIDTH + 5, 20, 640, 80};
    auto heading_pixels = [&](const Screenshot& shot) {
        std::vector<std::uint32_t> out;
        for (int y = heading.top; y <= heading.bottom; ++y) {
            for (int x = heading.left; x <= heading.right; ++x) out.push_back(shot.at(x, y));
        }
        return out;
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (heading_pixels(x_->grab(window_)) == heading_pixels(before) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(heading_pixels(x_->grab(window_)), heading_pixels(before)) << "the click did not reach the menu";
}

// Another program holds F8 itself (a desktop's shortcut, say), so the program cannot take F8 from the focused program.
class KeyHeldElsewhereWindowTest : public UsabilityWindowTest {
protected:
    void SetUp() override {
        UsabilityWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        other_ = XOpenDisplay(nullptr);
        ASSERT_NE(other_, nullptr);
        // The plain key: another program's combination of it with a modifier (Ctrl+F8) leaves F8 to us.
        XGrabKey(other_, XKeysymToKeycode(other_, XK_F8), 0, DefaultRootWindow(other_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(other_, False);
    }
    void TearDown() override {
        UsabilityWindowTest::TearDown();
        if (other_ != nullptr) {
            XCloseDisplay(other_);
        }
    }

    // Whether a toast shows at some moment within `span`.
    bool toast_within(std::chrono::milliseconds span) {
        const auto deadline = std::chrono::steady_clock::now() + span;
        do {
            if (toast_now()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    bool toast_now() {
        const Screenshot shot = x_->grab(window_);
        for (int y = TOAST_BAND_TOP; y < shot.height; ++y) {
            if (run_in_row(shot, y, rgb(ALERT), 0, 300)) {
                return true;
            }
        }
        return false;
    }

    Display* other_ = nullptr;
};

// Maus Holder's F8 cannot be taken: the window says so when the mode comes on screen, and not again when the keys
// are grabbed anew (the mode shown again, a key field entered and left). F8 still starts the hold and F9 ends it.
TEST_F(KeyHeldElsewhereWindowTest, WindowSaysSoOnceAndTheKeyStillActs) {
    ASSERT_FALSE(toast_now()) << "a toast before anything happened";
    ASSERT_NO_FATAL_FAILURE(select_mode(MOUSE_HOLDER));
    EXPECT_TRUE(toast_within(5s)) << "no word that another program holds F8";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (toast_now() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(toast_now()) << "the toast never left";

    ASSERT_NO_FATAL_FAILURE(select_mode(-MOUSE_HOLDER));
    ASSERT_NO_FATAL_FAILURE(select_mode(MOUSE_HOLDER));
    ASSERT_NO_FATAL_FAILURE(enter_field(fields_->start));
    leave_field(fields_->start);
    EXPECT_FALSE(toast_within(2s)) << "told again at a later grab";

    recorder_->clear();
    key("F8");
    EXPECT_TRUE(recorder_->wait_for(
        [](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::button_press, 1) >= 1; }, 10s))
        << "F8 did not start Maus Holder\n"
        << app_->err();
    key("F9");
    EXPECT_TRUE(recorder_->wait_for(
        [](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::button_release, 1) >= 1; }, 10s))
        << "F9 did not end the hold";
    EXPECT_EQ(x_->pressed_buttons(), 0u);
}

}  // namespace
}  // namespace qn::test
