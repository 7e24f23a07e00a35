// The real window in a Wayland session: what it tells a person about the desktop's shortcuts.
#include <gtest/gtest.h>

#include <algorithm>

#include "sway_program.h"

namespace qn::test {
namespace {

// Under the status line, across the main area, in either mode's layout.
constexpr SwayProgram::Point HINT_BAND{240, 440};
constexpr int HINT_WIDTH = 560, HINT_HEIGHT = 50;

TEST(WaylandWindow, NamesTheShortcutCommandUnderTheStatusLineAndFollowsTheMode) {
    SwayProgram program(QN_APP_PATH, false);
    program.point_at(SwayProgram::BACKGROUND);  // the pointer away from the band
    const QByteArray clicker = program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT);
    ASSERT_EQ(clicker.size(), HINT_WIDTH * HINT_HEIGHT * 3);
    // Grey letters on the black window.
    EXPECT_TRUE(std::any_of(clicker.begin(), clicker.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x40;
    })) << "no text under the status line";

    // Key Clicker's start key is F10: the command reads differently, and Mouse Clicker's comes back as it was.
    ASSERT_TRUE(program.select_mode(SwayProgram::NAV_KEY_CLICKER));
    program.point_at(SwayProgram::BACKGROUND);
    EXPECT_TRUE(program.wait_until([&] { return program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT) != clicker; }, 5000));
    ASSERT_TRUE(program.select_mode(SwayProgram::NAV_MOUSE_CLICKER));
    program.point_at(SwayProgram::BACKGROUND);
    EXPECT_TRUE(program.wait_until([&] { return program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT) == clicker; }, 5000));
}

}  // namespace
}  // namespace qn::test
