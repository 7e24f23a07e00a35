// The real window in a Wayland session: what it tells a person about the desktop's shortcuts.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <algorithm>

#include "desktop_program.h"

namespace qn::test {
namespace {

// Under the status line, across the main area, in either mode's layout.
constexpr DesktopProgram::Point HINT_BAND{240, 440};
constexpr int HINT_WIDTH = 560, HINT_HEIGHT = 50;

TEST(WaylandWindow, NamesTheShortcutCommandUnderTheStatusLineAndFollowsTheMode) {
    DesktopProgram program(QN_APP_PATH, false);
    program.point_at(DesktopProgram::BACKGROUND);  // the pointer away from the band
    const QByteArray clicker = program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT);
    ASSERT_EQ(clicker.size(), HINT_WIDTH * HINT_HEIGHT * 3);
    // Grey letters on the black window.
    EXPECT_TRUE(std::any_of(clicker.begin(), clicker.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x40;
    })) << "no text under the status line";

    // Key Clicker's start key is F10: the command reads differently, and Mouse Clicker's comes back as it was.
    ASSERT_TRUE(program.select_mode(DesktopProgram::NAV_KEY_CLICKER));
    program.point_at(DesktopProgram::BACKGROUND);
    EXPECT_TRUE(program.wait_until([&] { return program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT) != clicker; }, 5000));
    ASSERT_TRUE(program.select_mode(DesktopProgram::NAV_MOUSE_CLICKER));
    program.point_at(DesktopProgram::BACKGROUND);
    EXPECT_TRUE(program.wait_until([&] { return program.grab(HINT_BAND, HINT_WIDTH, HINT_HEIGHT) == clicker; }, 5000));
}

// How many windows of that title sway shows.
int sway_windows_titled(const QString& title) {
    QProcess ask;
    ask.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    ask.waitForFinished(10000);
    return static_cast<int>(ask.readAllStandardOutput().count(('"' + title + '"').toUtf8()));
}

// A second start while the program runs ends with status 0 and leaves the running copy alone: one window, and the
// shortcut keys still go to the first.
TEST(WaylandWindow, SecondStartEndsAndLeavesTheRunningCopyAlone) {
    DesktopProgram program(QN_APP_PATH, false);
    const QString title = QStringLiteral("Quarnello NEON");
    ASSERT_EQ(sway_windows_titled(title), 1);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(QN_APP_PATH), QStringList{});
    ASSERT_TRUE(second.waitForFinished(15000)) << "the second copy still runs";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(sway_windows_titled(title), 1);
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    EXPECT_TRUE(bus->isServiceRegistered(QStringLiteral("example.quarnello.neon")).value())
        << "the running copy lost its shortcut keys";
}

}  // namespace
}  // namespace qn::test
