// The program's own clicks and keys on sway land where a person leaves the pointer and the focus: on START, and
// through the desktop's shortcut on the program's own stop key. None of them may act on the window or on the
// global keys, and a person's stop ends every run.
#include <gtest/gtest.h>

#include <memory>

#include "desktop_program.h"

namespace qn::test {
namespace {

constexpr std::uint32_t BTN_LEFT_CODE = 272, KEY_F11_CODE = 87;  // evdev

class WaylandOwnInputTest : public DesktopProgramTest<> {
protected:
    int presses() { return program_->count(true, BTN_LEFT_CODE, true); }
    int f11() { return program_->count(false, KEY_F11_CODE, true); }

    // Key Clicker's stop key F11 becomes its action key too; a desktop binding may come only afterwards, or it
    // would take the key from the field.
    void make_f11_the_action_key() {
        ASSERT_TRUE(program_->select_mode(DesktopProgram::NAV_KEY_CLICKER));
        program_->click(DesktopProgram::SETTINGS_FIELD);
        keyboard_->tap_key("f11");
        program_->pause(300);
        program_->click(DesktopProgram::BACKGROUND);
    }
    int releases() { return program_->count(true, BTN_LEFT_CODE, false); }

    // What a run that has got going does in two seconds.
    int done_in_two_seconds(const std::function<int()>& counted) {
        program_->pause(300);
        const int from = counted();
        program_->pause(2000);
        return counted() - from;
    }

    // The run has ended once its count stands still for well over its 100 ms interval.
    bool goes_quiet(const std::function<int()>& counted) {
        int stood = -1;
        return program_->wait_until(
            [&] {
                const int now = counted();
                if (now == stood) return true;
                stood = now;
                program_->pause(600);
                return false;
            },
            15000);
    }
};

TEST_F(WaylandOwnInputTest, MouseClickerStartedWithStartWhileThePointerStaysOnItKeepsItsRateAndStops) {
    program_->bind(QStringLiteral("F7"), QStringLiteral("f7"));
    for (const bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "stopped with F7" : "stopped with a click on STOPP");
        const int before = presses();
        program_->click(DesktopProgram::START);  // START keeps the pointer, so every click of the run lands there
        ASSERT_TRUE(program_->wait_until([&] { return presses() > before; }, 5000)) << program_->errors();
        const int done = done_in_two_seconds([&] { return presses(); });
        // 20 at 100 ms; our clicks on START must neither stop the run nor start it again and again.
        EXPECT_GE(done, 12) << "the run stopped or slowed down";
        EXPECT_LE(done, 30);

        if (by_key) {
            keyboard_->tap_key("f7");
        } else {
            program_->click(DesktopProgram::STOPP);
        }
        EXPECT_TRUE(goes_quiet([&] { return presses(); })) << "the run goes on after the person's stop";
        const int stopped_at = presses();
        program_->pause(1000);
        EXPECT_EQ(presses(), stopped_at) << "the run started again by itself";
        EXPECT_EQ(presses(), releases());
    }
}

TEST_F(WaylandOwnInputTest, MouseHolderStartedWithStartOnStartPressesOnceAndStopsWithNothingHeld) {
    program_->bind(QStringLiteral("F9"), QStringLiteral("f9"));
    ASSERT_TRUE(program_->select_mode(DesktopProgram::NAV_MOUSE_HOLDER));
    program_->click(DesktopProgram::START);
    ASSERT_TRUE(program_->wait_until([&] { return presses() >= 1; }, 5000)) << program_->errors();
    program_->pause(1500);  // well within the 5 s hold
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ(releases(), 0) << "the hold ended early";

    keyboard_->tap_key("f9");
    ASSERT_TRUE(program_->wait_until([&] { return releases() >= 1; }, 5000)) << "F9 did not stop the hold";
    // The release lands on START too: it must not complete a click that holds again.
    program_->pause(1500);
    EXPECT_EQ(presses(), 1) << "the program's own release on START started a new hold";
    EXPECT_EQ(releases(), presses()) << "a button is still held";
}

TEST_F(WaylandOwnInputTest, KeyClickerWhoseActionKeyTheDesktopBindsAsItsStopKeyDoesNotStopItself) {
    ASSERT_NO_FATAL_FAILURE(make_f11_the_action_key());
    program_->bind(QStringLiteral("F10"), QStringLiteral("f10"));
    program_->bind(QStringLiteral("F11"), QStringLiteral("f11"));

    keyboard_->tap_key("f10");
    ASSERT_TRUE(program_->wait_until([&] { return f11() > 0; }, 5000)) << program_->errors();
    const int done = done_in_two_seconds([&] { return f11(); });
    EXPECT_GE(done, 12) << "the run's own F11 stopped it";
    EXPECT_LE(done, 30);

    keyboard_->tap_key("f11");
    EXPECT_TRUE(goes_quiet([&] { return f11(); })) << "the person's F11 did not stop the run";
}

// With no binding the run's own F11 reaches the window, here the stop-key field the person clicked into: a key
// that field does not take as new works there as the stop key.
TEST_F(WaylandOwnInputTest, KeyClickerTypingItsStopKeyIntoTheFocusedStopKeyFieldDoesNotStopItself) {
    ASSERT_NO_FATAL_FAILURE(make_f11_the_action_key());
    program_->click(DesktopProgram::START);
    ASSERT_TRUE(program_->wait_until([&] { return f11() > 0; }, 5000)) << program_->errors();
    program_->click(DesktopProgram::STOP_FIELD);
    const int done = done_in_two_seconds([&] { return f11(); });
    EXPECT_GE(done, 12) << "the run's own F11 in the stop-key field stopped it";
    EXPECT_LE(done, 30);

    program_->click(DesktopProgram::STOPP);
    EXPECT_TRUE(goes_quiet([&] { return f11(); })) << "the person's click on STOPP did not stop the run";
}

}  // namespace
}  // namespace qn::test
