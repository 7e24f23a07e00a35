// A person's click always acts while Mouse Clicker runs fast: the run was started with the pointer on another
// window, and the person moves onto the program and clicks once, on STOPP or on a mode in the sidebar. From the
// moment the pointer is over the window the program's own clicks land there too, at the same place; the window
// must drop each of them and take the person's. On sway and on KWin (desktop_program.h).
// sway stamps the person's clicks with its own clock and the program's with the program's stamps, so there the
// window tells each click exactly. On KWin the person's clicks come from the test's fake input device, which KWin
// stamps with the wall clock just as it stamps the program's own: the window cannot tell them apart by time, and
// only the rule that a click on STOPP, the sidebar or the language menu is a person's lets them act. There the
// program's own clicks that land on those places count as a person's too, so these runs show what a person meets,
// not that the time rule spares a person's click (a real mouse's clicks carry the steady clock, which no headless
// KWin here can produce).
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>

#include "desktop_program.h"
#include "wayland_test_support.h"

namespace qn::test {
namespace {

constexpr std::uint32_t BTN_LEFT_CODE = 272, KEY_A_CODE = 30;  // evdev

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
constexpr DesktopProgram::Point LANGUAGE_MENU{110, 513};

void PrintTo(const Interval& interval, std::ostream* os) { *os << interval.name; }
void PrintTo(const Click& click, std::ostream* os) { *os << click.name; }

// Left of the program's window, which both compositors place in the middle of the output over the other window.
constexpr DesktopProgram::Point ON_THE_OTHER_WINDOW{-150, 200};

template <typename Base>
class PersonsClickBase : public DesktopProgramTest<Base> {
protected:
    using DesktopProgramTest<Base>::program_;
    using DesktopProgramTest<Base>::keyboard_;

    // The other window, under the program's: tiled over the whole output on sway, which floats the program over
    // it; maximized on KWin, and kept below there, as KWin raises a window that a click lands on.
    void before_program() override {
        other_ =
            std::make_unique<Probe>(QStringList{on_kwin() ? QStringLiteral("--maximized") : QStringLiteral("--tiled")});
        if (on_kwin()) kwin_keep_below(QStringLiteral("wayland-probe"), QStringLiteral("wayland-probe"));
    }
    void TearDown() override {
        DesktopProgramTest<Base>::TearDown();
        other_.reset();
    }

    int presses() { return program_->count(true, BTN_LEFT_CODE, true); }
    int releases() { return program_->count(true, BTN_LEFT_CODE, false); }

    void set_interval(const char* ms) {
        if (ms == nullptr) return;
        program_->click(DesktopProgram::MS_FIELD);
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

    // Key Clicker is the mode on screen: its start key makes the program type its action key, its stop key ends it.
    bool key_clicker_answers() {
        const auto typed = [&] { return program_->count(false, KEY_A_CODE, true); };
        const int before = typed();
        program_->shortcut(QStringLiteral("F10"), QStringLiteral("f10"), *keyboard_);
        const bool started = program_->wait_until([&] { return typed() >= before + 3; }, 5000);
        program_->shortcut(QStringLiteral("F11"), QStringLiteral("f11"), *keyboard_);
        return started;
    }

    std::unique_ptr<Probe> other_;
};

using PersonsClickTest = PersonsClickBase<::testing::TestWithParam<std::tuple<Interval, Click>>>;

TEST_P(PersonsClickTest, StartedWithThePointerElsewhereOneClickOfThePersonEndsTheRun) {
    const auto& [interval, click] = GetParam();
    ASSERT_TRUE(program_->wait_until([&] { return compositor_shows_window(QStringLiteral("wayland-probe")); }, 10000));
    set_interval(interval.ms);
    program_->point_at(ON_THE_OTHER_WINDOW);
    program_->point_at(ON_THE_OTHER_WINDOW);
    program_->shortcut(QStringLiteral("F6"), QStringLiteral("f6"), *keyboard_);
    ASSERT_TRUE(program_->wait_until([&] { return presses() >= 5; }, 5000)) << program_->errors();
    const int from = presses();
    program_->pause(1000);
    ASSERT_GE(presses() - from, interval.least_in_a_second) << "not the interval set";

    switch (click.target) {
        case Target::stopp:
            program_->click(DesktopProgram::STOPP);
            break;
        case Target::sidebar_mode:
            program_->click(DesktopProgram::NAV_KEY_CLICKER);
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
        EXPECT_TRUE(key_clicker_answers()) << "Key Clicker is not the mode on screen";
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
    program_->click(DesktopProgram::START);
    ASSERT_TRUE(program_->wait_until([&] { return presses() >= 5; }, 5000)) << program_->errors();
    program_->pause(300);
    const int from = presses();
    program_->pause(1000);
    const int done = presses() - from;
    // 100 at 10 ms; a run that each of our clicks on START started over would keep its rhythm too, so the
    // status line tells: it still shows the run.
    EXPECT_GE(done, 50) << "the run stopped or slowed down";
    EXPECT_LE(done, 130);
    program_->click(DesktopProgram::STOPP);
    EXPECT_TRUE(goes_quiet()) << "the person's click on STOPP did not end the run";
    EXPECT_EQ(presses(), releases());
}

}  // namespace
}  // namespace qn::test
