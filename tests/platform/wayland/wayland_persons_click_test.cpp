// A person's click always acts while Mouse Clicker runs fast: the run was started with the pointer on another
// window, and the person moves onto the program and clicks once, on STOPP or on a mode in the sidebar. From the
// moment the pointer is over the window the program's own clicks land there too, at the same place; the window
// must drop each of them and take the person's.
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>

#include "sway_program.h"
#include "wayland_test_support.h"

namespace qn::test {
namespace {

constexpr std::uint32_t BTN_LEFT_CODE = 272;  // evdev

struct Interval {
    const char* name;
    const char* ms;  // typed into the milliseconds field
    int least_in_a_second;
};
const Interval INTERVALS[] = {{"Every100ms", nullptr, 6}, {"Every10ms", "10", 40}};

enum class Target { stopp, sidebar_mode, language_menu };
struct Click {
    const char* name;
    Target target;
};
const Click CLICKS[] = {{"OnStopp", Target::stopp},
                        {"OnAModeInTheSidebar", Target::sidebar_mode},
                        {"OnTheLanguageMenu", Target::language_menu}};
constexpr SwayProgram::Point LANGUAGE_MENU{110, 513};

void PrintTo(const Interval& interval, std::ostream* os) { *os << interval.name; }
void PrintTo(const Click& click, std::ostream* os) { *os << click.name; }

// Left of the program's window, which sway floats in the middle of the output over the other window.
constexpr SwayProgram::Point ON_THE_OTHER_WINDOW{-150, 200};

template <typename Base>
class PersonsClickBase : public SwayProgramTest<Base> {
protected:
    using SwayProgramTest<Base>::program_;
    using SwayProgramTest<Base>::keyboard_;

    int presses() { return program_->count(true, BTN_LEFT_CODE, true); }
    int releases() { return program_->count(true, BTN_LEFT_CODE, false); }

    void set_interval(const char* ms) {
        if (ms == nullptr) return;
        program_->click(SwayProgram::MS_FIELD);
        keyboard_->tap_key("end");  // the click put the cursor where the pointer was
        for (int i = 0; i < 3; ++i) keyboard_->tap_key("backspace");
        for (const char* c = ms; *c != '\0'; ++c) keyboard_->tap_key(std::string(1, *c));
        program_->pause(300);
    }

    // The run has ended once its count stands still for well over its interval.
    bool goes_quiet() {
        int stood = -1;
        return program_->wait_until(
            [&] {
                const int now = presses();
                if (now == stood) return true;
                stood = now;
                program_->pause(600);
                return false;
            },
            15000);
    }
};

using PersonsClickTest = PersonsClickBase<::testing::TestWithParam<std::tuple<Interval, Click>>>;

TEST_P(PersonsClickTest, StartedWithThePointerElsewhereOneClickOfThePersonEndsTheRun) {
    const auto& [interval, click] = GetParam();
    Probe other({QStringLiteral("--tiled")});  // the other window, under the program's
    ASSERT_TRUE(program_->wait_until([&] { return compositor_shows_window(QStringLiteral("wayland-probe")); }, 10000));
    set_interval(interval.ms);
    program_->bind(QStringLiteral("F6"), QStringLiteral("f6"));
    program_->point_at(ON_THE_OTHER_WINDOW);
    keyboard_->tap_key("f6");
    ASSERT_TRUE(program_->wait_until([&] { return presses() >= 5; }, 5000)) << program_->errors();
    const int from = presses();
    program_->pause(1000);
    ASSERT_GE(presses() - from, interval.least_in_a_second) << "not the interval set";

    switch (click.target) {
        case Target::stopp:
            program_->click(SwayProgram::STOPP);
            break;
        case Target::sidebar_mode:
            program_->click(SwayProgram::NAV_KEY_CLICKER);
            break;
        case Target::language_menu:
            // The click opens the menu over the pointer, where our clicks go on landing; the person picks English
            // from the keyboard.
            program_->click(LANGUAGE_MENU);
            program_->pause(500);
            keyboard_->tap_key("down");
            keyboard_->tap_key("return");
            break;
    }
    EXPECT_TRUE(goes_quiet()) << "the person's click " << click.name << " did not end the run";
    const int stopped_at = presses();
    program_->pause(1000);
    EXPECT_EQ(presses(), stopped_at) << "the run started again";
    EXPECT_EQ(presses(), releases()) << "the button is left down";
    if (click.target == Target::sidebar_mode) {
        EXPECT_TRUE(program_->wait_until(
            [&] {
                return program_->pixel({SwayProgram::NAV_FILL_X, SwayProgram::NAV_KEY_CLICKER.y}) ==
                       SwayProgram::ACCENT;
            },
            5000))
            << "Key Clicker is not the mode on screen";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PersonsClickTest,
                         ::testing::Combine(::testing::ValuesIn(INTERVALS), ::testing::ValuesIn(CLICKS)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// With the pointer left on START the program's own clicks land there all the while: at 10 ms too they start
// nothing new, and a person's click on STOPP ends the run.
using PersonsClickOnStartTest = PersonsClickBase<::testing::Test>;

TEST_F(PersonsClickOnStartTest, AtTenMillisecondsOurClicksOnStartStartNothingNewAndStoppEndsTheRun) {
    set_interval("10");
    program_->click(SwayProgram::START);
    ASSERT_TRUE(program_->wait_until([&] { return presses() >= 5; }, 5000)) << program_->errors();
    program_->pause(300);
    const int from = presses();
    program_->pause(1000);
    const int done = presses() - from;
    // 100 at 10 ms; a run that each of our clicks on START started over would keep its rhythm too, so the
    // status line tells: it still shows the run.
    EXPECT_GE(done, 50) << "the run stopped or slowed down";
    EXPECT_LE(done, 130);
    program_->click(SwayProgram::STOPP);
    EXPECT_TRUE(goes_quiet()) << "the person's click on STOPP did not end the run";
    EXPECT_EQ(presses(), releases());
}

}  // namespace
}  // namespace qn::test
