// What is sway's own in the Wayland backend, on a real headless sway (with-sway.sh): its key bindings as the global
// keys, and what the program says where no compositor protocol fits.
#include <gtest/gtest.h>
#include <wayland-server-core.h>

#include <QFile>
#include <QProcess>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform_backend.h"
#include "platform/platform_error.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"
#include "wayland_test_support.h"

namespace qn {
namespace {

void swaymsg(const QString& command) { run_quietly(QStringLiteral("swaymsg"), {command}); }

// The program as a person uses it on sway: the desktop's bindings for F6 and F7 run `quarnello-neon --key`, and the
// keys come from a keyboard of their own, not from the program.
TEST(WaylandGlobalKeys, DesktopShortcutsStartAndStopMouseClicker) {
    auto keyboard = std::make_unique<WaylandInputSynthesizer>();
    // The compositor runs the bindings as its own user, who may not reach the build tree.
    const QString command = QString::fromLocal8Bit(std::getenv("QN_TEST_SHARED_DIR")) + "/quarnello-neon";
    ASSERT_TRUE(QFile::copy(QStringLiteral(QN_APP_PATH), command));
    QFile::setPermissions(command, QFile::permissions(command) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    swaymsg("bindsym --no-repeat F6 exec " + command + " --key f6");
    swaymsg("bindsym --no-repeat F7 exec " + command + " --key f7");

    RunningProgram program;
    ASSERT_TRUE(program.ready());
    Probe probe;
    ASSERT_TRUE(probe.ready());
    expect_mouse_clicker_starts_and_stops(
        probe, [&](const char* key) { keyboard->tap_key(key); }, *keyboard);
    // The bindings took F6 and F7: the focused window never saw them.
    EXPECT_EQ(probe.count_prefix("key-press " + std::to_string(KEY_F6)), 0) << probe.dump();

    const std::string errors = program.end();
    EXPECT_EQ(errors.find("Quarnello NEON:"), std::string::npos) << "a platform problem was shown: " << errors;
}

TEST(WaylandGlobalKeys, KeyCommandWithNoProgramRunningFailsClearly) {
    // The command on PATH, and the window program, which takes the same option.
    for (const char* program : {QN_LAUNCHER_PATH, QN_APP_PATH}) {
        QProcess command;
        command.start(QString::fromLocal8Bit(program), {QStringLiteral("--key"), QStringLiteral("f6")});
        ASSERT_TRUE(command.waitForFinished(10000)) << program;
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit) << program;
        EXPECT_EQ(command.exitCode(), 1) << program;
        EXPECT_NE(command.readAllStandardError().toStdString().find("Quarnello NEON is not running"), std::string::npos)
            << program;
    }
}

// A compositor that offers no way to send input, with no RemoteDesktop portal on the bus (as weston): the user
// learns what to do instead.
TEST(WaylandBackendChoice, CompositorWithoutInputProtocolsSaysWhatToDo) {
    wl_display* server = wl_display_create();
    ASSERT_NE(server, nullptr);
    const char* socket = wl_display_add_socket_auto(server);
    ASSERT_NE(socket, nullptr);
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        while (!stop) {
            wl_event_loop_dispatch(wl_display_get_event_loop(server), 20);
            wl_display_flush_clients(server);
        }
    });
    const std::string previous = std::getenv("WAYLAND_DISPLAY");
    setenv("WAYLAND_DISPLAY", socket, 1);
    // The window still opens on what comes back: a stand-in that sends nothing and says why, and whose listener
    // still takes the desktop's shortcuts, to answer them with the same reason.
    PlatformBackend backend = create_platform_backend();
    setenv("WAYLAND_DISPLAY", previous.c_str(), 1);
    stop = true;
    loop.join();
    wl_display_destroy(server);
    ASSERT_NE(backend.unavailable, nullptr);
    EXPECT_FALSE(backend.synthesizer->sends_input());
    EXPECT_TRUE(backend.listener->keys_from_desktop_shortcuts());
    EXPECT_EQ(backend.unavailable->text_key(), "notice_no_input");
    const std::string message = backend.unavailable->what();
    // It names the protocols and what to do, and guesses no compositor.
    for (const char* part : {"zwlr_virtual_pointer_v1", "zwp_virtual_keyboard_v1", "org_kde_kwin_fake_input",
                             "RemoteDesktop portal", "X11 session", "KDE Plasma"}) {
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    }
    EXPECT_EQ(message.find("wlroots-based"), std::string::npos) << message;
}

TEST(WaylandBackendChoice, SessionDecidesTheBackend) {
    struct Row {
        const char* rule;
        const char* wayland_display;  // nullptr: unset
        const char* session_type;
        bool wayland;
    };
    const Row rows[] = {
        {"wayland session", "wayland-0", "wayland", true},
        {"compositor started from a console", "wayland-1", "tty", true},
        {"no session type", "wayland-0", nullptr, true},
        {"x11 session with a stray compositor variable", "wayland-0", "x11", false},
        {"no compositor", nullptr, "wayland", false},
        {"empty compositor name", "", "wayland", false},
    };
    const std::string display = std::getenv("WAYLAND_DISPLAY");
    const std::string type = std::getenv("XDG_SESSION_TYPE");
    for (const Row& row : rows) {
        row.wayland_display ? setenv("WAYLAND_DISPLAY", row.wayland_display, 1) : unsetenv("WAYLAND_DISPLAY");
        row.session_type ? setenv("XDG_SESSION_TYPE", row.session_type, 1) : unsetenv("XDG_SESSION_TYPE");
        EXPECT_EQ(is_wayland_session(), row.wayland) << row.rule;
    }
    setenv("WAYLAND_DISPLAY", display.c_str(), 1);
    setenv("XDG_SESSION_TYPE", type.c_str(), 1);
}

}  // namespace
}  // namespace qn
