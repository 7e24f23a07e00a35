// The Wayland backend on a real headless sway (with-sway.sh): a probe window counts what arrives.
#include <gtest/gtest.h>
#include <wayland-server-core.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_backend.h"
#include "platform/platform_error.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"

namespace qn {
namespace {

constexpr int QT_LEFT = 1, QT_RIGHT = 2, QT_MIDDLE = 4;  // Qt::MouseButton
constexpr int KEY_SHIFT = 0x01000020, KEY_RETURN = 0x01000004, KEY_F12 = 0x0100003b;

void run_quietly(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    ASSERT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
}

void swaymsg(const QString& command) { run_quietly(QStringLiteral("swaymsg"), {command}); }

// The probe window, and the lines it has written so far.
class Probe {
public:
    Probe() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(QN_PROBE_PATH));
        ready_ = wait_until([this] { return count("ready") > 0; });
    }
    ~Probe() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }

    bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(50);
            while (process_.canReadLine()) {
                lines_.push_back(QString::fromUtf8(process_.readLine()).trimmed().toStdString());
            }
        }
        return true;
    }
    int count(const std::string& line) const {
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    int count_prefix(const std::string& prefix) const {
        return static_cast<int>(
            std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    const std::vector<std::string>& lines() const { return lines_; }

    // Everything sent through `fence` before this has arrived once its own F12 tap has.
    void fence(InputSynthesizer& fence) {
        const int seen = count(release_line(KEY_F12, "-"));
        fence.tap_key("f12");
        ASSERT_TRUE(wait_until([&] { return count(release_line(KEY_F12, "-")) > seen; })) << dump();
    }
    std::string dump() const {
        std::string all;
        for (const auto& l : lines_) all += l + "\n";
        return all;
    }
    static std::string press_line(int key, const std::string& text) {
        return "key-press " + std::to_string(key) + " " + text;
    }
    static std::string release_line(int key, const std::string& text) {
        return "key-release " + std::to_string(key) + " " + text;
    }

private:
    QProcess process_;
    std::vector<std::string> lines_;
    bool ready_ = false;
};

class WaylandSynthesizerTest : public ::testing::Test {
protected:
    // As in the program: the devices exist before the window that is to receive the input.
    void SetUp() override {
        synthesizer_ = std::make_unique<WaylandInputSynthesizer>();
        fence_ = std::make_unique<WaylandInputSynthesizer>();
        probe_ = std::make_unique<Probe>();
        ASSERT_TRUE(probe_->ready()) << "the probe window got no pointer or keyboard focus";
    }
    std::unique_ptr<WaylandInputSynthesizer> synthesizer_;
    std::unique_ptr<WaylandInputSynthesizer> fence_;
    std::unique_ptr<Probe> probe_;
};

TEST_F(WaylandSynthesizerTest, EveryClickOfEveryButtonArrivesOnceTheFirstIncluded) {
    struct Row {
        MouseButton button;
        int qt_button;
    };
    const Row rows[] = {{MouseButton::left, QT_LEFT}, {MouseButton::right, QT_RIGHT}, {MouseButton::middle, QT_MIDDLE}};
    for (const Row& row : rows) {
        synthesizer_->click_button(row.button, 1);
        synthesizer_->click_button(row.button, 2);
    }
    probe_->fence(*fence_);
    for (const Row& row : rows) {
        EXPECT_EQ(probe_->count("button-press " + std::to_string(row.qt_button)), 3) << probe_->dump();
        EXPECT_EQ(probe_->count("button-release " + std::to_string(row.qt_button)), 3) << probe_->dump();
    }
}

TEST_F(WaylandSynthesizerTest, KeysArriveAsTheLayoutTypesThemWithTheirModifiers) {
    synthesizer_->tap_key("a");
    synthesizer_->tap_key("A");
    synthesizer_->tap_key("return");
    // A held list: a modifier of its own, then a key that types its shifted character while it is down.
    synthesizer_->press_key("shift_l");
    synthesizer_->press_key("x");
    synthesizer_->release_key("x");
    synthesizer_->release_key("shift_l");
    synthesizer_->tap_key("b");
    probe_->fence(*fence_);

    const std::vector<std::string> expected = {
        Probe::press_line('A', "a"),        Probe::release_line('A', "a"),        Probe::press_line(KEY_SHIFT, "-"),
        Probe::press_line('A', "A"),        Probe::release_line('A', "A"),        Probe::release_line(KEY_SHIFT, "-"),
        Probe::press_line(KEY_RETURN, "-"), Probe::release_line(KEY_RETURN, "-"), Probe::press_line(KEY_SHIFT, "-"),
        Probe::press_line('X', "X"),        Probe::release_line('X', "X"),        Probe::release_line(KEY_SHIFT, "-"),
        Probe::press_line('B', "b"),        Probe::release_line('B', "b"),
    };
    std::vector<std::string> keys;
    for (const auto& line : probe_->lines()) {
        if (line.rfind("key-", 0) == 0 && line.find(std::to_string(KEY_F12)) == std::string::npos) keys.push_back(line);
    }
    EXPECT_EQ(keys, expected) << probe_->dump();
}

TEST_F(WaylandSynthesizerTest, DestructionLetsGoOfEverythingHeld) {
    synthesizer_->press_button(MouseButton::left);
    synthesizer_->press_key("q");
    synthesizer_->press_key("W");  // pressed with shift, which is held for it
    probe_->fence(*fence_);
    ASSERT_EQ(probe_->count("button-press 1"), 1) << probe_->dump();
    ASSERT_EQ(probe_->count_prefix("key-release"), 1) << probe_->dump();  // only the fence's own

    synthesizer_.reset();
    probe_->fence(*fence_);
    EXPECT_EQ(probe_->count("button-release 1"), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('Q')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('W')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string(KEY_SHIFT)), 1) << probe_->dump();
}

TEST_F(WaylandSynthesizerTest, ReleasingAHeldButtonOrKeyLeavesNothingDown) {
    synthesizer_->press_button(MouseButton::right);
    synthesizer_->release_button(MouseButton::right);
    synthesizer_->press_key("Z");
    synthesizer_->release_key("Z");
    synthesizer_.reset();  // nothing is left for the destructor
    probe_->fence(*fence_);
    EXPECT_EQ(probe_->count("button-release 2"), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string('Z')), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-release " + std::to_string(KEY_SHIFT)), 1) << probe_->dump();
    EXPECT_EQ(probe_->count_prefix("key-press"), probe_->count_prefix("key-release")) << probe_->dump();
}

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

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the program picks Wayland itself
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QN_APP_PATH), QStringList{});
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_NE(bus, nullptr);
    QElapsedTimer timer;
    timer.start();
    while (!bus->isServiceRegistered(QStringLiteral("example.quarnello.neon")) && timer.elapsed() < 15000 &&
           program.state() != QProcess::NotRunning) {
        QThread::msleep(50);
    }
    ASSERT_TRUE(bus->isServiceRegistered(QStringLiteral("example.quarnello.neon")))
        << program.readAllStandardError().toStdString();

    // The probe covers the output, so the program's clicks land on it wherever the pointer is.
    swaymsg(R"(for_window [app_id="wayland-probe"] fullscreen enable)");
    Probe probe;
    ASSERT_TRUE(probe.ready());
    keyboard->tap_key("f6");
    ASSERT_TRUE(probe.wait_until([&] { return probe.count("button-press 1") >= 3; })) << probe.dump();
    keyboard->tap_key("f7");
    // The stop has reached the program once the count stands still for well over the 100 ms interval.
    int stood = -1;
    ASSERT_TRUE(probe.wait_until(
        [&] {
            const int now = probe.count("button-press 1");
            if (now == stood) return true;
            stood = now;
            QThread::msleep(500);
            return false;
        },
        15000))
        << probe.dump();
    probe.fence(*keyboard);
    EXPECT_EQ(probe.count("button-press 1"), stood) << probe.dump();
    EXPECT_EQ(probe.count("button-release 1"), stood) << probe.dump();
    // The bindings took F6 and F7: the focused window never saw them.
    EXPECT_EQ(probe.count_prefix("key-press 16777269"), 0) << probe.dump();

    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    const std::string errors = program.readAllStandardError().toStdString();
    EXPECT_EQ(errors.find("Quarnello NEON:"), std::string::npos) << "a platform problem was shown: " << errors;
}

TEST(WaylandGlobalKeys, KeyCommandWithNoProgramRunningFailsClearly) {
    QProcess command;
    command.start(QStringLiteral(QN_APP_PATH), {QStringLiteral("--key"), QStringLiteral("f6")});
    ASSERT_TRUE(command.waitForFinished(10000));
    EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(command.exitCode(), 1);
    EXPECT_NE(command.readAllStandardError().toStdString().find("Quarnello NEON is not running"), std::string::npos);
}

// A compositor that offers no way to send input (as GNOME's Mutter): the user learns what to do instead.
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
    std::string message;
    try {
        create_platform_backend();
    } catch (const PlatformError& e) {
        message = e.what();
    }
    setenv("WAYLAND_DISPLAY", previous.c_str(), 1);
    stop = true;
    loop.join();
    wl_display_destroy(server);
    EXPECT_NE(message.find("X11 session"), std::string::npos) << message;
    EXPECT_NE(message.find("sway"), std::string::npos) << message;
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

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
