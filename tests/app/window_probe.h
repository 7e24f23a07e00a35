#pragma once

// What the real-window tests share: the window's fixed places and colours, readings of screenshots and of the
// recorder, and a fixture that runs the program in a window of its own.
// gtest before Xlib (through x_session.h): Xlib's macros (None, Bool, Status) break its templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_process.h"
#include "x_session.h"
#include "xi_recorder.h"

namespace qn::test {

inline constexpr char TITLE[] = "Quarnello NEON";
inline constexpr char ACCENT[] = "#002385";
inline constexpr char ALERT[] = "#FF0044";
inline constexpr int SIDEBAR_WIDTH = 220;
// Inside the navigation buttons, right of their texts (and of the focus underline of the text).
inline constexpr int NAV_SAMPLE_X = 185;
// Far from the window, which opens at the top left without a window manager: clicks land on the root window.
inline constexpr int IDLE_POINTER_X = 1200;
inline constexpr int IDLE_POINTER_Y = 980;

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

inline int count(const std::vector<XiRecord>& records, XiRecord::Type type, unsigned detail) {
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [&](const XiRecord& r) { return r.type == type && r.detail == detail; }));
}

struct Point {
    int x = 0;
    int y = 0;
};

// The top left corner of the first `width` x `height` block filled with `color` right of `from_x`: a filled
// button, as opposed to a border, which is only a few pixels thick.
inline std::optional<Point> filled_block(const Screenshot& shot, std::uint32_t color, int from_x, int width,
                                         int height) {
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

// Runs a build of the program in a working directory of its own and closes it after the test; a button that a
// failed test left down is let go, since it would spoil the tests after it on the same server.
class AppWindowTest : public ::testing::Test {
protected:
    // Starts `program` and waits for its window. Skips without a display; the caller checks IsSkipped() and
    // HasFatalFailure() before going on.
    void start_app(const char* program) {
        using namespace std::chrono_literals;
        if (!have_display()) {
            GTEST_SKIP() << "needs an X server in DISPLAY";
        }
        x_ = std::make_unique<XSession>();
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        app_ = std::make_unique<AppProcess>(program, std::vector<std::string>{}, dir_.path());
        std::optional<Window> window = x_->wait_for_window(TITLE, 20s);
        ASSERT_TRUE(window) << "no window titled \"" << TITLE << "\"\n" << app_->out() << app_->err();
        window_ = *window;
    }

    void TearDown() override {
        using namespace std::chrono_literals;
        if (app_ && app_->running()) {
            x_->request_close(window_);
            app_->wait_exit(5s);
        }
        if (x_ && (x_->pressed_buttons() & Button1Mask) != 0) {
            run_command("xdotool mouseup 1");
        }
    }

    TempDir dir_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<AppProcess> app_;
    Window window_ = 0;
};

}  // namespace qn::test
