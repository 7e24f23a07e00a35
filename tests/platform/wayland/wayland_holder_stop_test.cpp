// However a hold ends, everything the holder pressed is up again: each stop path of both holder modes, started
// with a click on START that leaves the pointer there, and judged by the program's own trace to its end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "desktop_program.h"
#include "wayland_test_support.h"

namespace qn::test {
namespace {

constexpr std::uint32_t BTN_LEFT_CODE = 272, KEY_A_CODE = 30, KEY_SPACE_CODE = 57;  // evdev

struct Holder {
    const char* name;
    DesktopProgram::Point nav;
    const char* stop_key;
    // What it holds: Mouse Holder its left button, Key Holder a character and a named key from its list.
    bool button;
    std::vector<std::uint32_t> codes;
};
const Holder HOLDERS[] = {
    {"MouseHolder", DesktopProgram::NAV_MOUSE_HOLDER, "f9", true, {BTN_LEFT_CODE}},
    {"KeyHolder", DesktopProgram::NAV_KEY_HOLDER, "f4", false, {KEY_A_CODE, KEY_SPACE_CODE}},
};

enum class Stop { stop_key, start_again_then_stop_key, stopp_click, hold_time_over, mode_switch, window_close };
struct StopPath {
    const char* name;
    Stop how;
};
const StopPath STOPS[] = {
    {"StopKey", Stop::stop_key},
    // The pointer still on START, a second click there renews the hold before the stop.
    {"StartAgainThenStopKey", Stop::start_again_then_stop_key},
    {"ClickOnStopp", Stop::stopp_click},
    {"HoldTimeOver", Stop::hold_time_over},
    {"SwitchToAnotherMode", Stop::mode_switch},
    {"WindowClosed", Stop::window_close},
};

// Named in gtest's output, not dumped as bytes.
void PrintTo(const Holder& holder, std::ostream* os) { *os << holder.name; }
void PrintTo(const StopPath& stop, std::ostream* os) { *os << stop.name; }

using Case = std::tuple<Holder, StopPath>;

class HolderStopTest : public DesktopProgramTest<::testing::TestWithParam<Case>> {
protected:
    const Holder& holder() const { return std::get<0>(GetParam()); }
    Stop stop() const { return std::get<1>(GetParam()).how; }
    int downs(std::uint32_t code) { return program_->count(holder().button, code, true); }
    int ups(std::uint32_t code) { return program_->count(holder().button, code, false); }

    void press_stop_key() {
        program_->shortcut(QString::fromLatin1(holder().stop_key).toUpper(), QString::fromLatin1(holder().stop_key),
                           *keyboard_);
    }

    // The way a person sets it: the handle takes the focus, Home goes to 0.1 s, and each Right adds 0.1 s.
    void set_hold_time_to_one_second() {
        program_->click(DesktopProgram::HOLD_SLIDER);
        keyboard_->tap_key("home");
        for (int i = 0; i < 9; ++i) keyboard_->tap_key("right");
    }
};

TEST_P(HolderStopTest, LeavesNothingHeld) {
    const Holder& h = holder();
    ASSERT_TRUE(program_->select_mode(h.nav));
    if (!h.button) {
        program_->click(DesktopProgram::HOLDER_KEYS_FIELD);
        keyboard_->tap_key("a");
        keyboard_->tap_key("space");
    }
    if (stop() == Stop::hold_time_over) set_hold_time_to_one_second();
    program_->click(DesktopProgram::START);

    // Key Holder presses its keys again every step; Mouse Holder presses once.
    const int pressed = h.button ? 1 : 2;
    const auto all_pressed = [&] {
        return std::all_of(h.codes.begin(), h.codes.end(), [&](std::uint32_t c) { return downs(c) >= pressed; });
    };
    ASSERT_TRUE(program_->wait_until(all_pressed, 5000)) << "the hold did not start\n" << program_->errors();
    if (stop() != Stop::hold_time_over) {
        program_->pause(400);  // well within the 5 s hold
        for (std::uint32_t c : h.codes) EXPECT_EQ(ups(c), 0) << c << " let go before the stop";
    }

    switch (stop()) {
        case Stop::stop_key:
            press_stop_key();
            break;
        case Stop::start_again_then_stop_key:
            program_->click(DesktopProgram::START);
            program_->pause(300);
            press_stop_key();
            break;
        case Stop::stopp_click:
            program_->move_by_mouse(DesktopProgram::STOPP);
            program_->click(DesktopProgram::STOPP);
            break;
        case Stop::hold_time_over:
            break;
        case Stop::mode_switch:
            program_->move_by_mouse(DesktopProgram::NAV_KEY_CLICKER);
            EXPECT_TRUE(program_->select_mode(DesktopProgram::NAV_KEY_CLICKER));
            break;
        case Stop::window_close:
            program_->close_window();
            ASSERT_TRUE(program_->wait_for_exit(10000)) << "the program did not end cleanly\n" << program_->errors();
            break;
    }
    const auto all_released = [&] {
        return std::none_of(h.codes.begin(), h.codes.end(),
                            [&](std::uint32_t c) { return program_->held(h.button, c); });
    };
    // Well before the default 5 s are over: the end of a hold the person did not shorten cannot pass for a stop.
    ASSERT_TRUE(program_->wait_until(all_released, 3500)) << "still held after the stop\n"
                                                          << program_->errors() << program_->sent_text();
    // Our own release lands where the pointer and focus are, START among them: it must not start a new hold.
    if (program_->running()) program_->pause(600);

    std::map<std::pair<bool, std::uint32_t>, std::pair<int, int>> per_code;  // downs, ups
    for (const SentInput& s : program_->sent()) {
        auto& [d, u] = per_code[{s.button, s.code}];
        ++(s.down ? d : u);
    }
    for (const auto& [what, counts] : per_code) {
        const auto& [button, code] = what;
        SCOPED_TRACE((button ? "button " : "key ") + std::to_string(code));
        EXPECT_FALSE(program_->held(button, code)) << "left held at the end\n" << program_->sent_text();
        // A button goes down once per release: the compositor counts presses, and one too many keeps the seat's
        // button down.
        if (button) {
            EXPECT_EQ(counts.first, counts.second) << program_->sent_text();
        }
    }
    if (!h.button) {
        for (std::uint32_t c : h.codes) EXPECT_GT(downs(c), 1) << c << " was not pressed again while held";
    }
}

INSTANTIATE_TEST_SUITE_P(Holders, HolderStopTest,
                         ::testing::Combine(::testing::ValuesIn(HOLDERS), ::testing::ValuesIn(STOPS)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The program ends without a word while Mouse Holder holds the button: sway keeps a dead pointer's button down, and
// every later click would go to the window that is gone. The program's guardian lets go of it, so a person's next
// click reaches the window under the pointer.
class HolderEndTest : public DesktopProgramTest<::testing::TestWithParam<int>> {
protected:
    // A signal to the program, or with GROUP_KILL a SIGKILL to its whole process group, as `kill -9 %1` from the
    // shell that started it does.
    // With GUARDIAN_FIRST, the guardian is killed first: the program starts another, and the SIGKILL that follows
    // finds it there.
    void end_program() {
        const auto pid = static_cast<pid_t>(program_->pid());
        if (GetParam() == GUARDIAN_FIRST) {
            const pid_t first = guardian_of(pid);
            ASSERT_NE(first, 0) << "no neon-guardian runs beside the program";
            ASSERT_EQ(::kill(first, SIGKILL), 0);
            ASSERT_TRUE(program_->wait_until(
                [&] {
                    const pid_t now = guardian_of(pid);
                    return now != 0 && now != first;
                },
                10000))
                << "no new guardian after the first was killed";
        }
        const int signal_number = GetParam() == GUARDIAN_FIRST ? SIGKILL : GetParam();
        ASSERT_EQ(GetParam() == GROUP_KILL ? ::kill(-pid, SIGKILL) : ::kill(pid, signal_number), 0);
        ASSERT_TRUE(program_->wait_until([&] { return !program_->running(); }, 10000));
    }
    // The live neon-guardian that `program` started, or 0.
    static pid_t guardian_of(pid_t program) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "stat");
            std::string line;
            if (!std::getline(in, line) || line.find("(neon-guardian) ") == std::string::npos) continue;
            std::istringstream rest(line.substr(line.rfind(')') + 2));
            char state = '?';
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == program && state != 'Z') return static_cast<pid_t>(std::stoi(name));
        }
        return 0;
    }
    static constexpr int GROUP_KILL = -SIGKILL;
    static constexpr int GUARDIAN_FIRST = 0;
};

TEST_P(HolderEndTest, APersonsNextClickReachesTheWindowUnderThePointer) {
    ASSERT_TRUE(program_->select_mode(DesktopProgram::NAV_MOUSE_HOLDER));
    program_->click(DesktopProgram::START);
    ASSERT_TRUE(program_->wait_until([&] { return program_->held(true, BTN_LEFT_CODE); }, 5000))
        << "the hold did not start\n"
        << program_->errors();
    program_->pause(300);
    ASSERT_NO_FATAL_FAILURE(end_program());

    Probe probe;  // where the program was, under the pointer
    ASSERT_TRUE(probe.ready());
    keyboard_->click_button(MouseButton::left, 1);
    EXPECT_TRUE(probe.wait_until([&] { return probe.count("button-release 1") >= 1; }, 5000))
        << "the click went elsewhere\n"
        << probe.dump();
    EXPECT_EQ(probe.count("button-press 1"), 1) << probe.dump();
}

// Key Holder holds its keys in another window, where the person left the focus, and the program ends without a
// word: that window gets the release of each key, so none repeats there without end (sway lets go of a gone
// keyboard's keys itself, where KWin needs the guardian), and the person's next key types as it should.
TEST_P(HolderEndTest, KeyHolderEndingWithoutAWordLeavesNoKeyDownInTheFocusedWindow) {
    ASSERT_TRUE(program_->select_mode(DesktopProgram::NAV_KEY_HOLDER));
    program_->click(DesktopProgram::HOLDER_KEYS_FIELD);
    keyboard_->tap_key("a");
    keyboard_->tap_key("space");
    program_->click(DesktopProgram::BACKGROUND);
    Probe other({QStringLiteral("--tiled")});  // opened last, it has the focus
    ASSERT_TRUE(program_->wait_until([&] { return compositor_shows_window(QStringLiteral("wayland-probe")); }, 10000));
    program_->shortcut(QStringLiteral("F3"), QStringLiteral("f3"), *keyboard_);
    ASSERT_TRUE(other.wait_until([&] { return other.count_prefix(Probe::press_line('A', "a")) >= 1; }, 5000))
        << "the hold did not reach the focused window\n"
        << other.dump() << program_->errors();
    program_->pause(300);
    ASSERT_NO_FATAL_FAILURE(end_program());

    EXPECT_TRUE(other.wait_until([&] { return other.count(Probe::release_line('A', "a")) >= 1; }, 5000))
        << "a stayed down\n"
        << other.dump();
    EXPECT_TRUE(
        other.wait_until([&] { return other.count_prefix("key-release " + std::to_string(Qt::Key_Space)) >= 1; }, 5000))
        << "space stayed down\n"
        << other.dump();
    const int b_before = other.count(Probe::press_line('B', "b"));
    keyboard_->tap_key("b");
    EXPECT_TRUE(other.wait_until([&] { return other.count(Probe::release_line('B', "b")) > 0; }, 5000)) << other.dump();
    EXPECT_EQ(other.count(Probe::press_line('B', "b")), b_before + 1) << other.dump();
}

INSTANTIATE_TEST_SUITE_P(Ends, HolderEndTest, ::testing::Values(SIGKILL, SIGSEGV, -SIGKILL, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL   ? "Kill"
                                                : info.param == SIGSEGV ? "Segfault"
                                                : info.param == 0       ? "KillAfterTheGuardian"
                                                                        : "GroupKill");
                         });

}  // namespace
}  // namespace qn::test
