// The built program in a real window on the test's X server, driven from outside as a user would.
#include <gtest/gtest.h>
#include <signal.h>

// After gtest: Xlib's macros (None, Bool, Status) break its templates.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_process.h"
#include "window_probe.h"
#include "x_session.h"
#include "xi_recorder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::test {
namespace {

constexpr char BANNER_LINES[] = "\n=== EIN FEHLER IST AUFGETRETEN ===\n";
constexpr char LOG_NAME[] = "quarnello_error_log.txt";

// The rows of the window whose pixels at column `x` all have `color`, as [first, last] runs.
std::vector<std::pair<int, int>> vertical_runs(const Screenshot& shot, int x, std::uint32_t color) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < shot.height; ++y) {
        if (shot.at(x, y) != color) {
            continue;
        }
        if (!runs.empty() && runs.back().second == y - 1) {
            runs.back().second = y;
        } else {
            runs.emplace_back(y, y);
        }
    }
    return runs;
}

// The widest horizontal run of `color` right of `from_x`, as (row, first column, last column).
struct PixelRun {
    int y = -1;
    int first = 0;
    int last = -1;
    int length() const { return last - first + 1; }
};
PixelRun widest_run(const Screenshot& shot, std::uint32_t color, int from_x) {
    PixelRun best;
    for (int y = 0; y < shot.height; ++y) {
        PixelRun current{y, 0, -1};
        for (int x = from_x; x < shot.width; ++x) {
            if (shot.at(x, y) != color) {
                continue;
            }
            current = current.last == x - 1 ? PixelRun{y, current.first, x} : PixelRun{y, x, x};
            if (current.length() > best.length()) {
                best = current;
            }
        }
    }
    return best;
}

class RealWindowTest : public AppWindowTest {
protected:
    void SetUp() override {
        start_app(program());
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // Mapped comes before painted: wait for the accent border of the sidebar.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (x_->grab(window_).at(1, 300) != rgb(ACCENT) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
    }

    virtual const char* program() const { return QN_APP_PATH; }

    // Ends the program the way the close button of the title bar does, and returns its exit status.
    std::optional<int> close_window() {
        x_->request_close(window_);
        return app_->wait_exit(10s);
    }

    void key(const char* name) { ASSERT_EQ(run_command(std::string("xdotool key ") + name), 0); }

    // Selects Mouse Holder with a click on its navigation button and starts it with F8: the left button is
    // then held down until the hold ends or something lets go of it.
    void hold_left_button_in_mouse_holder(XiRecorder& recorder) {
        // "Maus Holder" is the navigation button right below the selected, accent-filled "Maus Klicker".
        Screenshot shot = x_->grab(window_);
        std::vector<std::pair<int, int>> runs = vertical_runs(shot, NAV_SAMPLE_X, rgb(ACCENT));
        // The sidebar's top border crosses the same column; a button is taller than a border.
        auto selected = std::find_if(runs.begin(), runs.end(), [](auto run) { return run.second - run.first >= 20; });
        ASSERT_NE(selected, runs.end()) << "no selected navigation button";
        const auto [top, bottom] = *selected;
        const int holder_y = bottom + (bottom - top + 1) / 2 + 10;
        ASSERT_EQ(run_command("xdotool mousemove --window " + std::to_string(window_) + " " +
                              std::to_string(NAV_SAMPLE_X) + " " + std::to_string(holder_y) + " click 1"),
                  0);
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (x_->grab(window_).at(NAV_SAMPLE_X, holder_y) != rgb(ACCENT) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(x_->grab(window_).color_at(NAV_SAMPLE_X, holder_y), ACCENT)
            << "Maus Holder not selected; sampled at y " << holder_y << " below the run " << top << ".." << bottom;

        recorder.clear();
        key("F8");
        ASSERT_TRUE(recorder.wait_for(
            [](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::button_press, 1) >= 1; }, 5s))
            << "F8 pressed no button in Mouse Holder mode";
        ASSERT_EQ(x_->pressed_buttons() & Button1Mask, static_cast<unsigned>(Button1Mask));
    }
};

TEST_F(RealWindowTest, ShowsTheAccentSidebarBorderStartFillAndStoppBorder) {
    Screenshot shot = x_->grab(window_);
    ASSERT_EQ(shot.width, 850);
    ASSERT_EQ(shot.height, 550);

    // Without a compositor the window's opacity of 0.9 is not applied: the colours reach the screen as set.
    EXPECT_EQ(shot.color_at(1, 20), ACCENT) << "left border of the sidebar";
    EXPECT_EQ(shot.color_at(1, 530), ACCENT);
    EXPECT_EQ(shot.color_at(SIDEBAR_WIDTH - 2, 300), ACCENT) << "right border of the sidebar";
    EXPECT_EQ(shot.color_at(100, 300), "#050505") << "inside of the sidebar";

    // START is filled with the accent; STOPP, beside it, is outlined in the alert colour, the widest line of it.
    std::optional<Point> start = filled_block(shot, rgb(ACCENT), SIDEBAR_WIDTH + 5, 60, 20);
    ASSERT_TRUE(start) << "no accent-filled START button in the main area";
    EXPECT_GT(start->y, shot.height / 2) << "START lies in the lower half";
    PixelRun stopp = widest_run(shot, rgb(ALERT), SIDEBAR_WIDTH + 5);
    ASSERT_GE(stopp.length(), 100) << "no STOPP border in the main area";
    EXPECT_GT(stopp.first, start->x + 60) << "STOPP lies right of START";
    EXPECT_LT(std::abs(stopp.y - start->y), 40) << "STOPP and START share a row";
}

TEST_F(RealWindowTest, F6ClicksTheLeftButtonAboutEveryTenthSecondUntilF7) {
    XiRecorder recorder;
    key("F6");
    constexpr int CLICKS = 10;
    ASSERT_TRUE(recorder.wait_for(
        [](const std::vector<XiRecord>& r) { return count(r, XiRecord::Type::button_release, 1) >= CLICKS; }, 10s))
        << "fewer than " << CLICKS << " left clicks after F6\n"
        << app_->err();
    key("F7");
    std::vector<XiRecord> running = recorder.records();

    std::vector<std::int64_t> presses;
    for (const XiRecord& r : running) {
        if (r.type == XiRecord::Type::button_press && r.detail == 1) {
            presses.push_back(r.monotonic_ns);
        }
    }
    ASSERT_GE(presses.size(), static_cast<std::size_t>(CLICKS));
    const double mean_gap_s = static_cast<double>(presses[CLICKS - 1] - presses[0]) / (CLICKS - 1) / 1e9;
    EXPECT_GT(mean_gap_s, 0.05) << "clicks come far faster than the interval of 0.1 s";
    EXPECT_LT(mean_gap_s, 0.3) << "clicks come far slower than the interval of 0.1 s";
    EXPECT_EQ(count(running, XiRecord::Type::button_press, 3), 0) << "only the left button is clicked";

    // A click already under way when F7 arrives may still finish; after that nothing more comes.
    std::this_thread::sleep_for(400ms);
    recorder.clear();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(count(recorder.records(), XiRecord::Type::button_press, 1), 0) << "clicks go on after F7";
    EXPECT_EQ(x_->pressed_buttons(), 0u);
}

TEST_F(RealWindowTest, CloseRequestEndsWithStatusZeroAndWritesNoCrashLog) {
    std::optional<int> status = close_window();

    ASSERT_TRUE(status) << "still running or killed by signal " << app_->signal() << "\n" << app_->err();
    EXPECT_EQ(*status, 0);
    EXPECT_FALSE(fs::exists(dir_.path() / LOG_NAME));
    EXPECT_EQ(app_->out().find("EIN FEHLER"), std::string::npos) << app_->out();
}

TEST_F(RealWindowTest, CloseWhileMouseHolderHoldsTheButtonReleasesIt) {
    XiRecorder recorder;
    hold_left_button_in_mouse_holder(recorder);

    std::optional<int> status = close_window();

    ASSERT_TRUE(status) << "still running or killed by signal " << app_->signal();
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(x_->pressed_buttons(), 0u) << "the held button stays down after the window closed";
    EXPECT_EQ(count(recorder.records(), XiRecord::Type::button_release, 1), 1);
}

// The server keeps a synthesized button down after its client is gone, so even an interrupt lets go of it
// first; the program then still ends by the signal, as an interrupted program does.
TEST_F(RealWindowTest, InterruptWhileMouseHolderHoldsReleasesAndEndsByTheSignal) {
    XiRecorder recorder;
    hold_left_button_in_mouse_holder(recorder);

    ASSERT_EQ(kill(app_->pid(), SIGINT), 0);

    EXPECT_EQ(app_->wait_exit(10s), std::nullopt);
    EXPECT_FALSE(app_->running());
    EXPECT_EQ(app_->signal(), SIGINT);
    EXPECT_EQ(x_->pressed_buttons(), 0u) << "the held button stays down after the interrupt";
    EXPECT_FALSE(fs::exists(dir_.path() / LOG_NAME));
    EXPECT_EQ(app_->out().find("EIN FEHLER"), std::string::npos) << app_->out();
}

// The same program, built with a window that lets a failure out of the event loop once an action runs.
class LoopFailureTest : public RealWindowTest {
protected:
    const char* program() const override { return QN_FAILING_LOOP_PATH; }
};

TEST_F(LoopFailureTest, FailureLeavingTheLoopReleasesTheHeldButtonAndEndsInTheCrashLog) {
    XiRecorder recorder;
    hold_left_button_in_mouse_holder(recorder);

    std::optional<int> status = app_->wait_exit(10s);

    ASSERT_TRUE(status) << "still running or killed by signal " << app_->signal();
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(x_->pressed_buttons(), 0u) << "the held button stays down after the failure";
    const std::string failure = read_text(dir_.path() / LOG_NAME);
    EXPECT_EQ(app_->out(), BANNER_LINES + failure + "\n");
    EXPECT_TRUE(failure.ends_with("\nstd::logic_error: a task of the event loop failed\n")) << failure;
    EXPECT_NE(failure.find("fail_inside_the_event_loop"), std::string::npos) << failure;
}

// An X server without XTest: the window still opens and says why it cannot send input, and so does the console.
TEST(MissingInputBackendTest, WindowOpensAndTheConsoleSaysWhy) {
    if (!have_display()) {
        GTEST_SKIP() << "X server tests run only where an X server is given in DISPLAY";
    }
    TempDir dir;
    PrivateXServer server({"-extension", "XTEST"});
    XSession x(server.display());
    AppProcess app(QN_APP_PATH, {}, dir.path(), {{"DISPLAY", server.display()}});

    std::optional<Window> window = x.wait_for_window(TITLE, 20s);
    ASSERT_TRUE(window) << app.out() << app.err();
    EXPECT_NE(app.err().find("XTest"), std::string::npos) << app.err();
    x.request_close(*window);
    EXPECT_EQ(app.wait_exit(10s), std::optional<int>(0));
}

// Start-up failures: the banner on standard output, the log beside it, and exit status 1.
class StartFailureTest : public ::testing::Test {
protected:
    void expect_crash_report(AppProcess& app, const std::string& last_line, const std::string& named_call) {
        std::optional<int> status = app.wait_exit(20s);
        ASSERT_TRUE(status) << "still running or killed by signal " << app.signal() << "\n" << app.err();
        EXPECT_EQ(*status, 1);
        const std::string failure = read_text(dir_.path() / LOG_NAME);
        EXPECT_EQ(app.out(), BANNER_LINES + failure + "\n");
        EXPECT_TRUE(failure.ends_with("\n" + last_line + "\n")) << failure;
        EXPECT_NE(failure.find(named_call), std::string::npos) << failure;
        EXPECT_NE(failure.find("main"), std::string::npos) << failure;
    }

    TempDir dir_;
};

TEST_F(StartFailureTest, FailureWhileBuildingTheWindowEndsInTheCrashLog) {
    if (!have_display()) {
        GTEST_SKIP() << "needs an X server in DISPLAY";
    }
    AppProcess app(QN_FAILING_START_PATH, {}, dir_.path());
    expect_crash_report(app, "std::runtime_error: the window could not be finished", "build_window_then_fail");
}

// A display number that no server answers on this machine.
std::string absent_display() {
    for (int number = 4000;; ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
            !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
            return ":" + std::to_string(number);
        }
    }
}

struct NoDisplayRow {
    const char* rule;
    std::string display;  // empty: DISPLAY unset
    std::string reason;
};

void PrintTo(const NoDisplayRow& row, std::ostream* out) { *out << row.rule; }

class NoDisplayTest : public StartFailureTest, public ::testing::WithParamInterface<NoDisplayRow> {};

TEST_P(NoDisplayTest, EndsInTheCrashLogSayingSoAndReplacesAnEarlierLog) {
    {
        std::ofstream earlier(dir_.path() / LOG_NAME);
        earlier << "an earlier failure\n";
    }
    AppProcess app(QN_APP_PATH, {}, dir_.path(), {{"DISPLAY", GetParam().display}});
    expect_crash_report(app, "qn::PlatformError: " + GetParam().reason + ": Quarnello NEON needs a running X server",
                        "require_display");
    EXPECT_EQ(read_text(dir_.path() / LOG_NAME).find("an earlier failure"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Displays, NoDisplayTest,
                         ::testing::Values(NoDisplayRow{"DisplayWithoutServerIsNamed", absent_display(),
                                                        "cannot open the X display \"" + absent_display() + "\""},
                                           NoDisplayRow{"UnsetDisplayIsSaid", "", "no X display is set"}),
                         [](const ::testing::TestParamInfo<NoDisplayRow>& info) {
                             return std::string(info.param.rule);
                         });

}  // namespace
}  // namespace qn::test
