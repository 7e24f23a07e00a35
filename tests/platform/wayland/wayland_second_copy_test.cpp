// A second copy started on sway while the program runs and another window has the focus: it ends with status 0, no
// second window opens, and the running window is activated with the second copy's xdg-activation token, which sway
// turns into focus or an urgent mark as its focus_on_window_activation says.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <ostream>
#include <string>

#include "desktop_program.h"
#include "platform/wayland/window_activation.h"
#include "wayland_test_support.h"

namespace qn::test {
namespace {

enum class Token { asked_itself, from_launcher, bogus_from_launcher };

struct Row {
    const char* name;
    const char* policy;  // sway's focus_on_window_activation
    Token token;
    bool focused;
    bool urgent;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row ROWS[] = {
    {"FocusPolicyFocusesTheRunningWindow", "focus", Token::asked_itself, true, false},
    {"SwaysDefaultMarksItUrgent", "urgent", Token::asked_itself, false, true},
    // A launcher that speaks xdg-activation leaves its token in the environment; that one is handed on, so a
    // token sway never gave changes nothing.
    {"LaunchersTokenIsHandedOn", "focus", Token::from_launcher, true, false},
    {"LaunchersTokenIsTheOneUsed", "focus", Token::bogus_from_launcher, false, false},
};

class SecondCopyTest : public ::testing::TestWithParam<Row> {};

TEST_P(SecondCopyTest, EndsWithStatusZeroAndTheRunningWindowIsActivated) {
    const Row& row = GetParam();
    DesktopProgram program(QN_APP_PATH, false);
    sway_command(QStringLiteral("focus_on_window_activation %1").arg(QString::fromLatin1(row.policy)));
    Probe other({QStringLiteral("--tiled")});  // a new window takes the focus
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(program.wait_until([&] { return !program.window_state().focused; }, 5000));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (row.token == Token::from_launcher) {
        const std::string token = activation_token_for_new_copy();
        ASSERT_FALSE(token.empty()) << "sway gave no token";
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QString::fromStdString(token));
    } else if (row.token == Token::bogus_from_launcher) {
        env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("no-token-sway-gave"));
    }
    QProcess second;
    second.setProcessEnvironment(env);
    // As a person starts it again: the command on PATH.
    second.start(QStringLiteral(QN_LAUNCHER_PATH), QStringList{});
    ASSERT_TRUE(second.waitForFinished(10000));
    const std::string said = second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said;
    // What was asked, whatever sway then does with the window.
    EXPECT_NE(said.find("already running; asked the running copy to show its window"), std::string::npos) << said;

    if (row.focused || row.urgent) {
        EXPECT_TRUE(program.wait_until(
            [&] {
                const auto state = program.window_state();
                return state.focused == row.focused && state.urgent == row.urgent;
            },
            5000))
            << "focused " << program.window_state().focused << ", urgent " << program.window_state().urgent;
    } else {
        program.pause(1000);
    }
    const auto state = program.window_state();
    EXPECT_EQ(state.windows, 1) << "a second window opened";
    EXPECT_EQ(state.focused, row.focused);
    EXPECT_EQ(state.urgent, row.urgent);
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Rows, SecondCopyTest, ::testing::ValuesIn(ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qn::test
