#pragma once

// The real program on the private compositor of with-sway.sh or with-kwin.sh, used as a person uses it: the
// person's pointer moves and clicks in the window, a keyboard of the caller's presses keys, and the desktop's
// shortcuts hand keys to the program as their commands. With `trace`, libwayland writes every request the program
// sends (WAYLAND_DEBUG=client): the button and key requests of its virtual devices or its fake input tell what it
// did, and when.
// On sway the person's pointer is sway's own cursor (its seat commands) or a virtual pointer of the test's, and
// shortcuts are sway's bindings. Headless KWin has no input device and no cursor command: the person's pointer is
// a fake input device of the test's, which KWin stamps with the wall clock as it does the program's own, and a
// shortcut's command is run as KWin's shortcut would run it. Screen grabs are sway's alone (grim).
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThread>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake-input-client-protocol.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/wayland/wayland_session.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace qn::test {

// Runs a command to its end; throws when it fails.
inline QByteArray run_tool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error(program.toStdString() + " " + args.join(' ').toStdString() + ": " +
                                 process.readAllStandardError().toStdString());
    }
    return process.readAllStandardOutput();
}

inline QByteArray sway_command(const QString& command) { return run_tool(QStringLiteral("swaymsg"), {command}); }

inline bool on_kwin() { return qEnvironmentVariable("QN_TEST_COMPOSITOR") == QStringLiteral("kwin"); }

// A window of KWin's, found by its title as KWin's window runner finds it, with its place on the output.
struct KWinWindow {
    QString id;  // KWin's uuid, braces included; empty when no such window shows
    int x = 0, y = 0, width = 0, height = 0;
    bool keep_below = false;
};
inline KWinWindow kwin_window(const QString& title) {
    KWinWindow window;
    static const QRegularExpression match_id(QStringLiteral(R"re("0_(\{[0-9a-f-]+\})")re"));
    const QString matches = QString::fromUtf8(
        run_tool(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.KWin"),
                  QStringLiteral("/WindowsRunner"), QStringLiteral("org.kde.krunner1.Match"), "string:" + title}));
    const QRegularExpressionMatch id = match_id.match(matches);
    if (!id.hasMatch()) return window;
    const QString info = QString::fromUtf8(
        run_tool(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.KWin"),
                  QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin.getWindowInfo"), "string:" + id.captured(1)}));
    const auto number = [&](const char* name) {
        const QRegularExpression field(
            QStringLiteral(R"re(string "%1"\s+variant\s+double (-?[0-9.]+))re").arg(QLatin1String(name)));
        return static_cast<int>(field.match(info).captured(1).toDouble());
    };
    window.id = id.captured(1);
    window.x = number("x");
    window.y = number("y");
    window.width = number("width");
    window.height = number("height");
    window.keep_below =
        info.contains(QRegularExpression(QStringLiteral(R"re(string "keepBelow"\s+variant\s+boolean true)re")));
    return window;
}
// As a person does from the task manager: the window comes to the front and takes the focus.
inline void kwin_activate(const KWinWindow& window) {
    run_tool(QStringLiteral("dbus-send"),
             {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.kde.KWin"),
              QStringLiteral("/WindowsRunner"), QStringLiteral("org.kde.krunner1.Run"), "string:0_" + window.id,
              QStringLiteral("string:")});
}

// Runs `body` as a KWin script and returns once `done` holds: KWin reads the script file on a thread of its own,
// so the file stays until then.
inline void kwin_run_script(const QString& body, const std::function<bool()>& done, const char* what) {
    QTemporaryFile script(QDir::tempPath() + QStringLiteral("/qn-kwin-script-XXXXXX.js"));
    if (!script.open()) throw std::runtime_error("cannot write a KWin script");
    script.write(body.toUtf8());
    script.close();
    const QStringList call = {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                              QStringLiteral("--dest=org.kde.KWin"), QStringLiteral("/Scripting")};
    run_tool(QStringLiteral("dbus-send"),
             call + QStringList{QStringLiteral("org.kde.kwin.Scripting.loadScript"), "string:" + script.fileName(),
                                "string:" + QFileInfo(script.fileName()).fileName()});
    run_tool(QStringLiteral("dbus-send"), call + QStringList{QStringLiteral("org.kde.kwin.Scripting.start")});
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) throw std::runtime_error(what);
        QThread::msleep(50);
    }
}

// A KWin script line for each window of that app id.
inline QString kwin_for_each_window(const QString& app_id, const QString& statement) {
    return QStringLiteral(
               "const all = workspace.clientList();\n"
               "for (let i = 0; i < all.length; ++i) {\n"
               "    if (all[i].resourceClass == \"%1\") all[i].%2;\n"
               "}\n")
        .arg(app_id, statement);
}

// Keeps the window of that title and app id under every other.
inline void kwin_keep_below(const QString& title, const QString& app_id) {
    kwin_run_script(
        kwin_for_each_window(app_id, QStringLiteral("keepBelow = true")), [&] { return kwin_window(title).keep_below; },
        "KWin did not keep the window below");
}

// The person's mouse, for its moves and, on KWin, its clicks. On sway, while a button is down (one the program
// holds) sway's cursor commands move the cursor but tell the window nothing, where a pointer device's motion
// reaches it as a real mouse's does. On KWin it is a fake input device of its own.
class PersonsMouse {
public:
    PersonsMouse() {
        if (on_kwin()) {
            fake_input_ = static_cast<org_kde_kwin_fake_input*>(client_.bind(org_kde_kwin_fake_input_interface, 4));
            if (fake_input_ == nullptr) throw std::runtime_error("no fake input on this KWin");
            org_kde_kwin_fake_input_authenticate(fake_input_, "Quarnello NEON tests", "the person's mouse");
            client_.roundtrip();
            // KWin's seat takes a new device's first events for its set-up; a person's mouse is there long before.
            QThread::msleep(500);
            return;
        }
        manager_ =
            static_cast<zwlr_virtual_pointer_manager_v1*>(client_.bind(zwlr_virtual_pointer_manager_v1_interface, 1));
        if (manager_ == nullptr) throw std::runtime_error("no virtual pointer on this compositor");
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, client_.seat());
        client_.roundtrip();
    }
    ~PersonsMouse() {
        if (fake_input_ != nullptr) org_kde_kwin_fake_input_destroy(fake_input_);
        if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (manager_ != nullptr) zwlr_virtual_pointer_manager_v1_destroy(manager_);
        client_.roundtrip();
    }
    PersonsMouse(const PersonsMouse&) = delete;
    PersonsMouse& operator=(const PersonsMouse&) = delete;

    // To a place of the 1280x720 output of with-sway.sh or with-kwin.sh; back once the compositor has taken it.
    void move_to(int x, int y) {
        if (fake_input_ != nullptr) {
            org_kde_kwin_fake_input_pointer_motion_absolute(fake_input_, wl_fixed_from_int(x), wl_fixed_from_int(y));
        } else {
            zwlr_virtual_pointer_v1_motion_absolute(pointer_, 0, static_cast<std::uint32_t>(x),
                                                    static_cast<std::uint32_t>(y), 1280, 720);
            zwlr_virtual_pointer_v1_frame(pointer_);
        }
        client_.roundtrip();
    }
    // KWin: there and a left click, sent together so that none of the program's own clicks falls between.
    void click_at(int x, int y) {
        if (fake_input_ == nullptr) throw std::runtime_error("clicks go through sway's cursor commands");
        constexpr std::uint32_t BTN_LEFT_CODE = 272;
        org_kde_kwin_fake_input_pointer_motion_absolute(fake_input_, wl_fixed_from_int(x), wl_fixed_from_int(y));
        org_kde_kwin_fake_input_button(fake_input_, BTN_LEFT_CODE, 1);
        org_kde_kwin_fake_input_button(fake_input_, BTN_LEFT_CODE, 0);
        client_.roundtrip();
    }

private:
    WaylandClient client_;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    org_kde_kwin_fake_input* fake_input_ = nullptr;
};

// One button or key event the program sent through its virtual devices.
struct SentInput {
    double ms = 0;  // libwayland's clock, at the send
    bool button = false;
    std::uint32_t code = 0;  // evdev code: 272 the left button, 87 F11
    bool down = false;
};

class DesktopProgram {
public:
    // Places in the window, from its top-left corner inside the border; the window has a fixed size.
    struct Point {
        int x;
        int y;
    };
    static constexpr Point START{372, 367};
    static constexpr Point STOPP{677, 367};
    static constexpr Point START_FILL{250, 367};  // left of its letters
    static constexpr Point BELOW_START{250, 400};
    static constexpr Point NAV_MOUSE_CLICKER{185, 135};
    static constexpr Point NAV_MOUSE_HOLDER{185, 185};
    static constexpr Point NAV_KEY_CLICKER{185, 235};
    static constexpr Point NAV_KEY_HOLDER{185, 285};
    static constexpr int NAV_FILL_X = 22;             // left of the text, and away from the pointer that clicked
    static constexpr Point SETTINGS_FIELD{525, 194};  // the mouse-button menu, or Key Clicker's action-key field
    static constexpr Point MS_FIELD{772, 126};
    static constexpr Point STOP_FIELD{636, 291};  // the stop key
    static constexpr Point BACKGROUND{525, 45};
    static constexpr Point HOLDER_KEYS_FIELD{346, 198};  // Key Holder's: a click in it lists key after key
    static constexpr Point HOLD_SLIDER{408, 129};        // the hold time's handle at its first 5 s
    static constexpr std::uint32_t ACCENT = 0x002385;    // START's fill and the selected mode's
    static constexpr int WIDTH = 850, HEIGHT = 550;      // the window's fixed size

    // A person's click on a mode's button, which then shows as selected.
    bool select_mode(Point nav) {
        click(nav);
        if (on_kwin()) {
            // KWin here offers no screen grab: the test's next step (the mode's hold, its keys) shows whether the
            // mode is on screen; the pause lets the window take the click first.
            pause(300);
            return true;
        }
        return wait_until([&] { return pixel({NAV_FILL_X, nav.y}) == ACCENT; }, 5000);
    }

    DesktopProgram(const char* program_path, bool trace) : program_path_(QString::fromLocal8Bit(program_path)) {
        // The person's mouse is there before the program, as on any desktop.
        if (on_kwin()) mouse_ = std::make_unique<PersonsMouse>();
        // sway runs the bindings as its own user, who may not reach the build tree. The command on PATH, the
        // launcher, hands the key over by itself.
        const char* shared = std::getenv("QN_TEST_SHARED_DIR");
        command_ = shared != nullptr ? QString::fromLocal8Bit(shared) + QStringLiteral("/quarnello-neon")
                                     : QStringLiteral(QN_LAUNCHER_PATH);
        if (!QFile::exists(command_)) {
            if (!QFile::copy(QStringLiteral(QN_LAUNCHER_PATH), command_)) {
                throw std::runtime_error("cannot copy the command");
            }
            QFile::setPermissions(command_,
                                  QFile::permissions(command_) | QFileDevice::ExeOther | QFileDevice::ReadOther);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the program picks Wayland itself
        if (trace) env.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A process group of its own, as a shell gives a job: a test may end the whole group.
        process_.setChildProcessModifier([] { ::setpgid(0, 0); });
        process_.start(program_path_, QStringList{});
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        if (bus == nullptr) throw std::runtime_error("no session bus");
        const QString service = QStringLiteral("example.quarnello.neon");
        if (!wait_until([&] { return bus->isServiceRegistered(service).value(); }, 15000)) {
            throw std::runtime_error("the program did not come up: " + errors());
        }
        if (on_kwin()) {
            // Where KWin placed it, at the window's own size: headless KWin draws no frame around it.
            KWinWindow window;
            if (!wait_until([&] { return !(window = kwin_window(QStringLiteral("Quarnello NEON"))).id.isEmpty(); },
                            10000) ||
                window.width != WIDTH || window.height != HEIGHT) {
                throw std::runtime_error("no window on KWin, or one with a frame the test does not expect");
            }
            x_ = window.x;
            y_ = window.y;
            kwin_activate(window);
            pause(500);
            return;
        }
        // Placed and drawn once START shows its fill and the window's black below it; sway moves the window
        // down while it adds the title bar.
        if (!wait_until([&] { return find_window() && pixel(START_FILL) == ACCENT && pixel(BELOW_START) == 0; },
                        10000)) {
            throw std::runtime_error("no window on sway, or START is not where the test expects it");
        }
    }
    ~DesktopProgram() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            // Gone before the next test starts its copy, which would otherwise find this one and end at once.
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    // The desktop binds `key` (sway's name) to the program's shortcut command for `key_text` (sway).
    void bind(const QString& key, const QString& key_text) {
        sway_command(QStringLiteral("bindsym --no-repeat %1 exec %2 --key %3").arg(key, command_, key_text));
    }
    // A desktop shortcut for `key_text` fires: on sway the person presses `key` on `keyboard` and sway's binding
    // runs the command; on KWin the command runs as KWin's shortcut would run it.
    void shortcut(const QString& key, const QString& key_text, InputSynthesizer& keyboard) {
        if (on_kwin()) {
            run_tool(command_, {QStringLiteral("--key"), key_text});
            return;
        }
        if (!bound_.contains(key)) {
            bind(key, key_text);
            bound_.append(key);
        }
        keyboard.tap_key(key_text.toStdString());
    }

    void point_at(Point at) {
        if (on_kwin()) {
            mouse_->move_to(x_ + at.x, y_ + at.y);
            return;
        }
        sway_command(QStringLiteral("seat - cursor set %1 %2").arg(x_ + at.x).arg(y_ + at.y));
    }
    // The way there by the person's mouse, which the window hears even while the program holds a button.
    void move_by_mouse(Point at) {
        if (!mouse_) mouse_ = std::make_unique<PersonsMouse>();
        mouse_->move_to(x_ + at.x, y_ + at.y);
    }
    // A person's click: the pointer moves there and stays. Press and release in one command, so none of the
    // program's own clicks falls between them.
    void click(Point at) {
        if (on_kwin()) {
            mouse_->click_at(x_ + at.x, y_ + at.y);
            return;
        }
        sway_command(QStringLiteral("seat - cursor set %1 %2; seat - cursor press button1; seat - cursor release "
                                    "button1")
                         .arg(x_ + at.x)
                         .arg(y_ + at.y));
    }

    // A person's close through the desktop, as sway's close binding does it.
    // As the close button of the window's frame does.
    void close_window() {
        if (on_kwin()) {
            kwin_run_script(
                kwin_for_each_window(QStringLiteral("quarnello-neon"), QStringLiteral("closeWindow()")),
                [this] {
                    read_trace(20);  // a full pipe would hold the closing program up
                    return kwin_window(QStringLiteral("Quarnello NEON")).id.isEmpty();
                },
                "KWin did not close the window");
            return;
        }
        sway_command(QStringLiteral("[app_id=quarnello-neon] kill"));
    }
    // True once the program has ended by itself, cleanly; its trace is then read to the last line.
    bool wait_for_exit(int timeout_ms) {
        const bool ended = wait_until([&] { return !running(); }, timeout_ms);
        read_trace();
        return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

    // The screen's pixels in a part of the window, row by row, three bytes (RGB) each; the pointer shows in them.
    QByteArray grab(Point at, int width, int height) const {
        if (on_kwin()) throw std::runtime_error("no screen grabs on KWin here");
        const QByteArray ppm = run_tool(
            QStringLiteral("grim"),
            {QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-g"),
             QStringLiteral("%1,%2 %3x%4").arg(x_ + at.x).arg(y_ + at.y).arg(width).arg(height), QStringLiteral("-")});
        return ppm.right(static_cast<qsizetype>(width) * height * 3);  // after the header
    }
    // The colour at a place in the window, as 0xRRGGBB.
    std::uint32_t pixel(Point at) const {
        const QByteArray rgb = grab(at, 1, 1);
        if (rgb.size() < 3) return 0xFFFFFFFF;
        const auto byte = [&](int i) { return std::uint32_t{static_cast<std::uint8_t>(rgb[i])}; };
        return (byte(0) << 16) | (byte(1) << 8) | byte(2);
    }

    // Everything the program sent through its virtual devices so far.
    const std::vector<SentInput>& sent() {
        read_trace();
        return sent_;
    }
    int count(bool button, std::uint32_t code, bool down) {
        int n = 0;
        for (const SentInput& s : sent()) n += s.button == button && s.code == code && s.down == down ? 1 : 0;
        return n;
    }
    // The last event the program sent for that button or key was a press.
    bool held(bool button, std::uint32_t code) {
        bool down = false;
        for (const SentInput& s : sent()) down = s.button == button && s.code == code ? s.down : down;
        return down;
    }
    // The trace's buttons and keys, a line each, for a failure's message.
    std::string sent_text() {
        std::string text;
        for (const SentInput& s : sent()) {
            text += std::to_string(s.ms) + (s.button ? " button " : " key ") + std::to_string(s.code) +
                    (s.down ? " down\n" : " up\n");
        }
        return text;
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    qint64 pid() const { return process_.processId(); }
    std::string errors() {
        read_trace();
        return other_lines_;
    }

    // Reads the program's output all the while, so a full pipe never holds the program up.
    bool wait_until(const std::function<bool()>& done, int timeout_ms) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > timeout_ms) return false;
            read_trace(50);
        }
        return true;
    }
    void pause(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) read_trace(20);
    }

    // The program's windows as sway's tree shows them.
    struct WindowState {
        int windows = 0;
        bool focused = false;
        bool urgent = false;
    };
    WindowState window_state() {
        if (on_kwin()) {
            // KWin's runner tells neither focus nor urgency.
            WindowState state;
            state.windows = kwin_window(QStringLiteral("Quarnello NEON")).id.isEmpty() ? 0 : 1;
            return state;
        }
        const QJsonDocument tree = QJsonDocument::fromJson(
            run_tool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}));
        WindowState state;
        std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
            if (node.value(QStringLiteral("app_id")).toString() == QStringLiteral("quarnello-neon")) {
                const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
                const QJsonObject inner = node.value(QStringLiteral("window_rect")).toObject();
                x_ = rect.value(QStringLiteral("x")).toInt() + inner.value(QStringLiteral("x")).toInt();
                y_ = rect.value(QStringLiteral("y")).toInt() + inner.value(QStringLiteral("y")).toInt();
                ++state.windows;
                state.focused = node.value(QStringLiteral("focused")).toBool();
                state.urgent = node.value(QStringLiteral("urgent")).toBool();
            }
            for (const char* list : {"nodes", "floating_nodes"}) {
                for (const QJsonValue child : node.value(QLatin1String(list)).toArray()) walk(child.toObject());
            }
        };
        walk(tree.object());
        return state;
    }

private:
    bool find_window() { return window_state().focused; }

    void read_trace(int wait_ms = 0) {
        // "[12345.678]  -> zwlr_virtual_pointer_v1@17.button(12345, 272, 1)", and KWin's fake input, which
        // carries no time: "[12345.678]  -> org_kde_kwin_fake_input@17.button(272, 1)"
        static const QRegularExpression request(QStringLiteral(
            R"(^\[\s*(\d+\.\d+)\]\s+-> (zwlr_virtual_pointer_v1@\d+\.button\(\d+, |zwp_virtual_keyboard_v1@\d+\.key\(\d+, |org_kde_kwin_fake_input@\d+\.button\(|org_kde_kwin_fake_input@\d+\.keyboard_key\()(\d+), (\d+)\))"));
        if (process_.state() != QProcess::NotRunning) process_.waitForReadyRead(wait_ms);
        pending_ += process_.readAll();
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end));
            pending_.remove(0, end + 1);
            const QRegularExpressionMatch m = request.match(line);
            if (m.hasMatch()) {
                sent_.push_back({m.captured(1).toDouble(), m.captured(2).contains(QLatin1String(".button(")),
                                 m.captured(3).toUInt(), m.captured(4).toUInt() == 1});
            } else if (!line.contains(QLatin1String("@")) || !line.startsWith(QLatin1Char('['))) {
                other_lines_ += line.toStdString() + "\n";
            }
        }
    }

    std::unique_ptr<PersonsMouse> mouse_;
    QStringList bound_;
    QString program_path_;
    QString command_;
    QProcess process_;
    int x_ = 0;
    int y_ = 0;
    QByteArray pending_;
    std::vector<SentInput> sent_;
    std::string other_lines_;
};

// A fixture with the person's keyboard and the program, traced. The keyboard comes first, so the seat has a
// keyboard before the window maps.
template <typename Base = ::testing::Test>
class DesktopProgramTest : public Base {
protected:
    void SetUp() override {
        // A wlroots virtual keyboard on sway, a fake input device on KWin.
        keyboard_ = create_wayland_synthesizer();
        before_program();
        program_ = std::make_unique<DesktopProgram>(QN_APP_PATH, true);
    }
    void TearDown() override {
        program_.reset();
        keyboard_.reset();
    }
    // What the desktop shows before the program starts.
    virtual void before_program() {}

    std::unique_ptr<WaylandSeatSynthesizer> keyboard_;
    std::unique_ptr<DesktopProgram> program_;
};

}  // namespace qn::test
